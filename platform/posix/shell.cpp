// The desktop shell: xdg-open hands a URL to the user's browser or file manager. It is started with an
// argument vector, never through a shell, so nothing in the URL is ever interpreted.
#include "platform/posix/shell.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace torvik::platform {
namespace {

// How much of the opener's standard error a failure quotes.
constexpr std::size_t QUOTED_ERROR_BYTES = 2000;
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What the opener wrote on its standard error, its last line breaks and blanks taken off.
std::string ReadBack(std::FILE* file) {
    std::string text;
    if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0) {
        return text;
    }
    char buffer[512];
    std::size_t read = 0;
    while (text.size() < QUOTED_ERROR_BYTES && (read = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, read);
    }
    text.resize(std::min(text.size(), QUOTED_ERROR_BYTES));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Reaps `child` once it ends, whenever that is, without holding the caller: a detached thread waits for
// exactly this child, which leaves the process's SIGCHLD disposition and every other child alone. Should
// no thread be available, the child is left to be reaped when this process ends.
void ReapWhenItEnds(pid_t child) {
    try {
        std::thread([child] {
            while (::waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
}

class PosixShell final : public net::Shell {
  public:
    // xdg-open picks the handler from the URL's scheme, so the verb and the show command are not needed.
    net::LaunchResult Launch(const std::string& url, net::ShellVerb, int) override {
        return LaunchWithOpener("xdg-open", url, OPENER_VERDICT_WAIT);
    }

    net::SharesUrlForm SharesForm() const override { return net::SharesUrlForm::Smb; }
};

}  // namespace

net::LaunchResult LaunchWithOpener(const std::string& opener, const std::string& url,
                                   std::chrono::milliseconds verdict_wait) {
    // The opener's standard error goes to an unnamed file rather than a pipe: a program it starts inherits
    // that descriptor and may write to it long after this process has gone, which a pipe would answer with
    // SIGPIPE. The file disappears with the last descriptor on it.
    const File errors(std::tmpfile());
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (errors) {
        const int descriptor = ::fileno(errors.get());
        ::posix_spawn_file_actions_adddup2(&actions, descriptor, STDERR_FILENO);
        ::posix_spawn_file_actions_addclose(&actions, descriptor);
    }
    std::string program = opener;
    std::string argument = url;
    char* arguments[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp reports a program that is missing or cannot be executed (glibc waits for the exec).
    const int error = ::posix_spawnp(&child, arguments[0], &actions, nullptr, arguments, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return {false, "cannot start " + opener + ": " + std::strerror(error)};
    }

    // The opener's exit status is its verdict: xdg-open ends once it has handed the URL on, with 0 when a
    // handler took it. One still running after the wait has started the program itself (it runs a browser
    // in its own process): that is a success, and the child is reaped when it ends.
    const auto deadline = std::chrono::steady_clock::now() + verdict_wait;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == -1 && errno == EINTR) {
            continue;
        }
        if (ended == -1) {
            return {true, {}};  // reaped elsewhere: nothing more can be learnt of it
        }
        if (ended == child) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                return {true, {}};
            }
            const std::string reason = WIFEXITED(status)
                                           ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                           : "was ended by signal " + std::to_string(WTERMSIG(status));
            const std::string said = ReadBack(errors.get());
            return {false, opener + " " + reason + (said.empty() ? "" : ": " + said)};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ReapWhenItEnds(child);
            return {true, {}};
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

net::Shell& SystemShell() {
    static PosixShell shell;
    return shell;
}

}  // namespace torvik::platform
