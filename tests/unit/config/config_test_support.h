// What only one platform can put at a settings file's path, for the reader's table of cases
// (config_test_support_posix.cpp, config_test_support_win32.cpp).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace torvik::config {

// Makes what lies at the path inside `folder` (a file, a folder, a pipe, ...) and returns the path; an
// empty path when it cannot be made here (the case is skipped).
using MakeAtPath = std::function<std::string(const std::filesystem::path& folder)>;

struct PlatformCase {
    const char* name;
    MakeAtPath make;     // what it makes lasts as long as `make` does
    std::string reason;  // what the error says after "cannot be read: "
};

std::vector<PlatformCase> PlatformCases();

}  // namespace torvik::config
