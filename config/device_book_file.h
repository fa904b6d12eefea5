// What the device book needs of the file system, one implementation per platform (device_book_posix.cpp,
// device_book_win32.cpp), with the platform's own calls so that paths are taken the way the rest of the
// program takes them. Internal to the config library.
#pragma once

#include <cstddef>
#include <string>

namespace torvik::config::detail {

struct BookFileRead {
    enum class Outcome {
        Read,      // `text` holds the whole file
        Missing,   // nothing at the path
        TooLarge,  // a regular file longer than the limit
        Failed,    // there, but not a regular file, or not readable
    };
    Outcome outcome = Outcome::Failed;
    std::string text;
    std::string reason;  // Failed: why, in the system's words
};

// Reads the regular file at `path`, at most `max_bytes` of it. A pipe or a device is refused before
// anything is read from it, and opening one never waits.
BookFileRead ReadBookFile(const std::string& path, std::size_t max_bytes);

enum class RenameResult { Renamed, TargetExists, Failed };
// Renames `from` to `to` unless something is at `to` already. `reason`: why it failed.
RenameResult RenameWithoutReplacing(const std::string& from, const std::string& to, std::string& reason);

// Puts `text` at `path` in one step: a new file beside it (its directory made when missing), written,
// flushed to the disk and renamed over whatever was at `path`. Empty, or why it failed (then `path` is as
// it was and the new file is gone).
std::string ReplaceFileAtomically(const std::string& path, const std::string& text);

}  // namespace torvik::config::detail
