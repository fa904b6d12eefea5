/*
 * Works out where the settings file should be and reads a regular file into memory up to a size
 * limit. ConfigFilePath only builds the path from the environment; whether a file is there shows
 * when ReadRegularFile opens it. That function opens first and then examines the open descriptor,
 * so the file it checked is the one it reads, even if the path is replaced meanwhile.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "config/read_file.h"

namespace torvik::config {

std::string ConfigFilePath() {
    if (const char* chosen = std::getenv("TORVIK_CONFIG"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    // A relative or empty value is passed over, and the search goes on with HOME.
    if (const char* config_home = std::getenv("XDG_CONFIG_HOME");
        config_home != nullptr && *config_home == '/') {
        return std::string(config_home) + "/torvik/config.json";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.config/torvik/config.json";
    }
    return {};
}

namespace detail {
namespace {

// Closes the file on each way out of ReadRegularFile. Copying is ruled out because two owners
// would close the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

  private:
    int descriptor_;
};

FileRead Failure(FileRead::Outcome outcome, const std::string& reason) {
    return {outcome, {}, reason};
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, std::size_t max_bytes) {
    // Non-blocking, so that opening a FIFO without a writer returns at once; it is refused below.
    const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        // ENOTDIR counts as missing too: a parent in the path is a file, so nothing can exist
        // below it.
        const int error = errno;
        return Failure(
            error == ENOENT || error == ENOTDIR ? FileRead::Outcome::Missing : FileRead::Outcome::Failed,
            std::strerror(error));
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) {
        return Failure(FileRead::Outcome::Failed, std::strerror(errno));
    }
    // Opening a directory for reading succeeds, so it has to be caught here.
    if (S_ISDIR(status.st_mode)) {
        return Failure(FileRead::Outcome::Failed, std::strerror(EISDIR));
    }
    if (!S_ISREG(status.st_mode)) {
        return Failure(FileRead::Outcome::Failed, "not a regular file (a pipe, a socket or a device)");
    }
    if (static_cast<std::uintmax_t>(status.st_size) > max_bytes) {
        return Failure(FileRead::Outcome::TooLarge, {});
    }
    // A file that grew since fstat is still held to the limit.
    FileRead read{FileRead::Outcome::Read, {}, {}};
    char buffer[16384];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failure(FileRead::Outcome::Failed, std::strerror(errno));
        }
        // Only a count of 0 is the end; a read shorter than the buffer just goes round again.
        if (count == 0) {
            return read;
        }
        read.text.append(buffer, static_cast<std::size_t>(count));
        if (read.text.size() > max_bytes) {
            return Failure(FileRead::Outcome::TooLarge, {});
        }
    }
}

}  // namespace detail
}  // namespace torvik::config
