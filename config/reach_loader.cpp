#include "config/config.h"

namespace torvik::config {

LoadedReach LoadReach(const ReachRequest& request, net::AddressTable& addresses) {
    LoadedReach loaded;
    ReachSettings settings;
    if (request.read_config_file && !request.config_path.empty()) {
        ConfigFile file = ReadConfigFile(request.config_path);
        if (!file.error.empty()) {
            loaded.error = std::move(file.error);
            return loaded;
        }
        if (file.settings) {
            settings = std::move(*file.settings);
        }
    }
    // Whether the file gives the scan anything the command line leaves to it.
    const bool file_used = (request.targets.empty() && !settings.targets.empty()) ||
                           (request.interfaces.empty() && !settings.interfaces.empty());
    // What the person gave replaces the file's; an error about it then names no file.
    if (!request.targets.empty()) {
        settings.targets = request.targets;
    }
    if (!request.interfaces.empty()) {
        settings.interfaces = request.interfaces;
        settings.interfaces_file.clear();
    }
    ResolvedReach resolved = ResolveReach(settings, addresses);
    loaded.error = std::move(resolved.error);
    loaded.options = std::move(resolved.options);
    if (file_used) {
        loaded.settings_file = request.config_path;
    }
    return loaded;
}

}  // namespace torvik::config
