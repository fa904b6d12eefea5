#include <cstdlib>

#include "config/config.h"

namespace torvik::config {

std::string ConfigFilePath() {
    if (const char* chosen = std::getenv("TORVIK_CONFIG"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    if (const char* config_home = std::getenv("XDG_CONFIG_HOME");
        config_home != nullptr && *config_home == '/') {
        return std::string(config_home) + "/torvik/config.json";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.config/torvik/config.json";
    }
    return {};
}

}  // namespace torvik::config
