#include "config/config.h"

namespace torvik::config {

LoadedReach LoadReach(const ReachRequest& request, net::AddressTable& addresses) {
    LoadedReach loaded;
    ReachSettings from_file;
    if (request.read_config_file && !request.config_path.empty()) {
        ConfigFile file = ReadConfigFile(request.config_path);
        if (!file.error.empty()) {
            loaded.error = std::move(file.error);
            return loaded;
        }
        if (file.settings) {
            from_file = std::move(*file.settings);
        }
    }
    // Each list is resolved where it came from, so that an error names the file only for the file's.
    const bool targets_from_file = request.targets.empty();
    const bool interfaces_from_file = request.interfaces.empty();
    ResolvedReach targets =
        ResolveReach({targets_from_file ? from_file.targets : request.targets, {}}, addresses);
    ResolvedReach interfaces =
        ResolveReach({{}, interfaces_from_file ? from_file.interfaces : request.interfaces}, addresses);
    for (auto [resolved, from_the_file] :
         {std::pair{&targets, targets_from_file}, std::pair{&interfaces, interfaces_from_file}}) {
        if (!resolved->error.empty()) {
            loaded.error = from_the_file ? request.config_path + ": " + resolved->error : resolved->error;
            return loaded;
        }
    }
    loaded.options.targets = std::move(targets.options.targets);
    loaded.options.chosen_rows = std::move(interfaces.options.chosen_rows);
    loaded.remember = from_file.remember;
    return loaded;
}

}  // namespace torvik::config
