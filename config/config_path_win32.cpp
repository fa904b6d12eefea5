#include <cstdlib>

#include "config/config.h"

namespace torvik::config {

std::string ConfigFilePath() {
    if (const char* chosen = std::getenv("TORVIK_CONFIG"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    if (const char* app_data = std::getenv("APPDATA"); app_data != nullptr && *app_data != '\0') {
        return std::string(app_data) + "\\Torvik\\config.json";
    }
    return {};
}

}  // namespace torvik::config
