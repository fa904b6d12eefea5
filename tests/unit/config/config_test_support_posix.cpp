#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tests/unit/config/config_test_support.h"

namespace torvik::config {

std::vector<PlatformCase> PlatformCases() {
    const std::string not_regular = "not a regular file";
    return {
        // Opening a FIFO that no one writes to waits for a writer, unless it is opened non-blocking.
        {"FIFO",
         [](const std::filesystem::path& folder) {
             const std::string path = (folder / "config.json").string();
             return mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
         },
         not_regular},
        // Never ends: read as a file, it fills the memory.
        {"/dev/zero", [](const std::filesystem::path&) { return std::string("/dev/zero"); }, not_regular},
        {"no permission",
         [](const std::filesystem::path& folder) {
             if (geteuid() == 0) {
                 return std::string();  // root reads it all the same
             }
             const std::filesystem::path path = folder / "locked.json";
             std::ofstream(path) << "{}";
             std::filesystem::permissions(path, std::filesystem::perms::none);
             return path.string();
         },
         std::strerror(EACCES)},
        // Unreadable for root too.
        {"symbolic link loop",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_symlink(folder / "b.json", folder / "config.json");
             std::filesystem::create_symlink(folder / "config.json", folder / "b.json");
             return (folder / "config.json").string();
         },
         std::strerror(ELOOP)},
    };
}

}  // namespace torvik::config
