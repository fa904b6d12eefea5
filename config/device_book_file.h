// What the device book needs of the file system beyond reading a file (config/read_file.h), one
// implementation per platform (device_book_posix.cpp, device_book_win32.cpp), with the platform's own calls
// so that paths are taken the way the rest of the program takes them. Internal to the config library.
#pragma once

#include <string>

namespace torvik::config::detail {

enum class RenameResult { Renamed, TargetExists, Failed };
// Renames `from` to `to` unless something is at `to` already. `reason`: why it failed.
RenameResult RenameWithoutReplacing(const std::string& from, const std::string& to, std::string& reason);

// Puts `text` at `path` in one step: a new file beside it (its directory made when missing), written,
// flushed to the disk and renamed over whatever was at `path`. Empty, or why it failed (then `path` is as
// it was and the new file is gone).
std::string ReplaceFileAtomically(const std::string& path, const std::string& text);

}  // namespace torvik::config::detail
