// Reading the settings file without trusting what is at its path, one implementation per platform
// (config_path_posix.cpp, config_path_win32.cpp). Internal to the config library.
#pragma once

#include <cstddef>
#include <string>

namespace torvik::config::detail {

struct FileRead {
    enum class Outcome {
        Read,      // `text` holds the whole file
        Missing,   // nothing at the path (or a part of the path is not a folder)
        TooLarge,  // a regular file longer than the limit
        Failed,    // there, but not a regular file, or not readable
    };
    Outcome outcome = Outcome::Failed;
    std::string text;
    std::string reason;  // Missing and Failed: why, in the system's words where it has them
};

// Reads the regular file at `path`, at most `max_bytes` of it. A directory, a pipe or a device is refused
// before anything is read from it, and opening it never waits (a pipe without a writer, a device).
FileRead ReadRegularFile(const std::string& path, std::size_t max_bytes);

}  // namespace torvik::config::detail
