#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "config/device_book.h"
#include "config/device_book_file.h"

namespace torvik::config {

std::string DeviceBookPath() {
    if (const char* local_app_data = std::getenv("LOCALAPPDATA");
        local_app_data != nullptr && *local_app_data != '\0') {
        return std::string(local_app_data) + "\\Torvik\\devices.json";
    }
    return {};
}

namespace detail {
namespace {

// The system's words for an error code, without the line break it ends with.
std::string SystemReason(DWORD error) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        error, 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

// Closes the handle when it goes.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }
    bool Close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != FALSE;
    }

  private:
    HANDLE handle_;
};

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Makes the directory and those above it that are missing. Empty, or why not.
std::string MakeDirectories(const std::string& directory) {
    for (std::size_t end = 0; end != std::string::npos;) {
        end = directory.find_first_of("\\/", end + 1);
        const std::string part = directory.substr(0, end);
        // "C:" and a share's "\\server\share" are not made.
        if (part.size() <= 2 || (part.size() > 2 && IsSeparator(part[0]) && IsSeparator(part[1]) &&
                                 part.find_first_of("\\/", 2) == std::string::npos)) {
            continue;
        }
        if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            const DWORD error = GetLastError();
            // A share's own name cannot be made, nor does it need to be.
            if (GetFileAttributesA(part.c_str()) == INVALID_FILE_ATTRIBUTES) {
                return "cannot make " + part + ": " + SystemReason(error);
            }
        }
    }
    return {};
}

}  // namespace

RenameResult RenameWithoutReplacing(const std::string& from, const std::string& to, std::string& reason) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when something is at `to`.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return RenameResult::Renamed;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return RenameResult::TargetExists;
    }
    reason = SystemReason(error);
    return RenameResult::Failed;
}

std::string ReplaceFileAtomically(const std::string& path, const std::string& text) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) {
        if (std::string error = MakeDirectories(path.substr(0, separator)); !error.empty()) {
            return error;
        }
    }
    // A name of this process's own: two programs writing at once never write into one new file.
    std::string temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = path + ".new-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return SystemReason(GetLastError());
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return "no name for a new file beside it is free";
    }
    FileHandle file(handle);
    const auto fail = [&](DWORD error) {
        DeleteFileA(temporary.c_str());
        return SystemReason(error);
    };
    for (std::size_t written = 0; written < text.size();) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 1u << 20));
        if (!WriteFile(file.get(), text.data() + written, chunk, &wrote, nullptr)) {
            const DWORD error = GetLastError();
            file.Close();
            return fail(error);
        }
        written += wrote;
    }
    if (!FlushFileBuffers(file.get())) {
        const DWORD error = GetLastError();
        file.Close();
        return fail(error);
    }
    if (!file.Close()) {
        return fail(GetLastError());
    }
    // Replaces the old book in one step; WRITE_THROUGH returns once the move is on the disk.
    if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(GetLastError());
    }
    return {};
}

}  // namespace detail
}  // namespace torvik::config
