#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/device_book.h"
#include "config/device_book_file.h"

namespace torvik::config {

std::string DeviceBookPath() {
    // XDG_STATE_HOME counts only as an absolute path: a relative one is ignored, as XDG's base directories
    // have it.
    if (const char* state_home = std::getenv("XDG_STATE_HOME"); state_home != nullptr && *state_home == '/') {
        return std::string(state_home) + "/torvik/devices.json";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.local/state/torvik/devices.json";
    }
    return {};
}

namespace detail {
namespace {

std::string SystemReason(int error) {
    return std::strerror(error);
}

// Closes the descriptor when it goes.
class FileDescriptor {
  public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return descriptor_; }
    // Closes it now: false (errno set) when the system reports a failure, such as a write it could not
    // finish.
    bool Close() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return close(descriptor) == 0;
    }

  private:
    int descriptor_;
};

// Makes the directory and those above it that are missing, private to the user (mode 0700, as XDG's base
// directories have it). Empty, or why not.
std::string MakeDirectories(const std::string& directory) {
    for (std::size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
        const std::string part = directory.substr(0, end);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return "cannot make " + part + ": " + SystemReason(errno);
        }
        if (end == std::string::npos) {
            return {};
        }
    }
}

bool WriteAll(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t result = write(descriptor, text.data() + written, text.size() - written);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

}  // namespace

RenameResult RenameWithoutReplacing(const std::string& from, const std::string& to, std::string& reason) {
    // A hard link is made only where nothing is: no other rename can slip in between a test and the rename.
    if (link(from.c_str(), to.c_str()) == 0) {
        if (unlink(from.c_str()) != 0) {
            reason = SystemReason(errno);
            unlink(to.c_str());
            return RenameResult::Failed;
        }
        return RenameResult::Renamed;
    }
    if (errno == EEXIST) {
        return RenameResult::TargetExists;
    }
    // A file system without hard links: test, then rename.
    struct stat status {};
    if (lstat(to.c_str(), &status) == 0) {
        return RenameResult::TargetExists;
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        reason = SystemReason(errno);
        return RenameResult::Failed;
    }
    return RenameResult::Renamed;
}

std::string ReplaceFileAtomically(const std::string& path, const std::string& text) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    if (slash != std::string::npos && slash > 0) {
        if (std::string error = MakeDirectories(directory); !error.empty()) {
            return error;
        }
    }
    // A name of this process's own: two programs writing at once never write into one new file.
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        temporary = path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (descriptor < 0 && errno != EEXIST) {
            return SystemReason(errno);
        }
    }
    if (descriptor < 0) {
        return "no name for a new file beside it is free";
    }
    FileDescriptor file(descriptor);
    const auto fail = [&](int error) {
        unlink(temporary.c_str());
        return SystemReason(error);
    };
    if (!WriteAll(file.get(), text) || fsync(file.get()) != 0) {
        return fail(errno);
    }
    if (!file.Close()) {
        return fail(errno);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        return fail(errno);
    }
    // The rename itself reaches the disk with the directory.
    if (const int directory_descriptor =
            open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_CLOEXEC);
        directory_descriptor >= 0) {
        fsync(directory_descriptor);
        close(directory_descriptor);
    }
    return {};
}

}  // namespace detail
}  // namespace torvik::config
