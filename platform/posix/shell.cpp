// The desktop shell: xdg-open hands a URL to the user's browser or file manager. It is started with an
// argument vector, never through a shell, so nothing in the URL is ever interpreted.
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace torvik::platform {
namespace {

class PosixShell final : public net::Shell {
  public:
    // xdg-open picks the handler from the URL's scheme, so the verb and the show command are not needed.
    // posix_spawnp reports a program that is missing or cannot be executed (glibc waits for the exec).
    net::LaunchResult Launch(const std::string& url, net::ShellVerb, int) override {
        std::string program = "xdg-open";
        std::string argument = url;
        char* arguments[] = {program.data(), argument.data(), nullptr};
        pid_t child = 0;
        if (const int error = ::posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments, environ);
            error != 0) {
            return {false, "cannot start " + program + ": " + std::strerror(error)};
        }
        // The launch must not wait for the browser, yet the child must not stay a zombie once it ends: a
        // detached thread reaps exactly this child, which leaves the process's SIGCHLD disposition and
        // every other child alone.
        // Should no thread be available, the child is left to be reaped when this process ends; the
        // browser has its URL either way.
        try {
            std::thread([child] {
                while (::waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
        }
        return {true, {}};
    }

    net::SharesUrlForm SharesForm() const override { return net::SharesUrlForm::Smb; }
};

}  // namespace

net::Shell& SystemShell() {
    static PosixShell shell;
    return shell;
}

}  // namespace torvik::platform
