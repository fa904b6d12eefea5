/*
 * Finds where the configuration file is from the environment, and reads a whole file into memory
 * up to a size limit. ReadRegularFile opens the path once and puts each later question to that one
 * handle, so the kind, the size and the bytes belong to the same file even if the path is renamed
 * meanwhile. A failure travels back in the FileRead, as an outcome and a reason made by
 * SystemMessage.
 */
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "config/read_file.h"

namespace torvik::config {

// A variable set to nothing counts as unset: with TORVIK_CONFIG empty, APPDATA decides. With
// neither, the path is empty.
std::string ConfigFilePath() {
    if (const char* chosen = std::getenv("TORVIK_CONFIG"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    if (const char* app_data = std::getenv("APPDATA"); app_data != nullptr && *app_data != '\0') {
        return std::string(app_data) + "\\Torvik\\config.json";
    }
    return {};
}

namespace detail {
namespace {

// Sole owner of a handle. Copying is deleted because two copies would both close it.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// The system's sentence for `error`, without its closing period and line break.
std::string SystemMessage(DWORD error) {
    char text[512];
    // IGNORE_INSERTS leaves marks such as %1 in the text, since no arguments are passed for them.
    // The length is 0 when the system has no text, which leads to the numbered fallback below.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' ||
                          text[length - 1] == '.')) {
        --length;
    }
    if (length == 0) {
        return "error " + std::to_string(error);
    }
    return std::string(text, length);
}

FileRead Failure(FileRead::Outcome outcome, const std::string& reason) {
    return {outcome, {}, reason};
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, std::size_t max_bytes) {
    // Opening never waits: a pipe is connected at once or refused busy, a device opens as one. Backup
    // semantics let a directory open too, so that it is refused as what it is rather than "access denied".
    const Handle file(CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return Failure(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                           ? FileRead::Outcome::Missing
                           : FileRead::Outcome::Failed,
                       SystemMessage(error));
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        return Failure(FileRead::Outcome::Failed, "not a regular file (a pipe or a device)");
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file.get(), &information) == FALSE) {
        return Failure(FileRead::Outcome::Failed, SystemMessage(GetLastError()));
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure(FileRead::Outcome::Failed, std::strerror(EISDIR));
    }
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 0 give 4294967296.
    const std::uint64_t size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size > max_bytes) {
        return Failure(FileRead::Outcome::TooLarge, {});
    }
    // A file that grew since it was measured is still held to the limit.
    FileRead read{FileRead::Outcome::Read, {}, {}};
    char buffer[16384];
    while (true) {
        DWORD count = 0;
        if (ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr) == FALSE) {
            return Failure(FileRead::Outcome::Failed, SystemMessage(GetLastError()));
        }
        // A read that succeeds with no bytes is the end of the file.
        if (count == 0) {
            return read;
        }
        read.text.append(buffer, count);
        // Tested after each block, so the text never goes more than one buffer past the limit.
        if (read.text.size() > max_bytes) {
            return Failure(FileRead::Outcome::TooLarge, {});
        }
    }
}

}  // namespace detail
}  // namespace torvik::config
