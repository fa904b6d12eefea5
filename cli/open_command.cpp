// torvik-cli open: a scan, then one device's web pages, setup page or shares handed to the desktop.
#include <memory>
#include <string>

#include "cli/commands.h"

namespace torvik::cli {
namespace {

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli open web 0                    the first device's web pages in the default browser
  torvik-cli open files "office nas"       its shares in the file manager (smb:// on Linux)
  torvik-cli open web 0 --print            print the URL instead of opening it
  torvik-cli open web --target 10.0.9.5 0  a device on another subnet, opened at its own address

Exit codes: 0 opened (or printed), 1 no such device or no valid address, 2 usage, 3 network failure,
4 the browser or file manager did not take the URL (the opener's own message is shown).)";

// open --print: the URL instead of the launch, in the form the desktop would be handed.
class PrintingShell final : public net::Shell {
  public:
    PrintingShell(std::ostream& out, const net::Shell& desktop) : out_(out), desktop_(desktop) {}
    net::LaunchResult Launch(const std::string& url, net::ShellVerb, int) override {
        out_ << url << '\n';
        return {true, {}};
    }
    net::SharesUrlForm SharesForm() const override { return desktop_.SharesForm(); }

  private:
    std::ostream& out_;
    const net::Shell& desktop_;
};

int RunOpen(Session& session, const std::string& target, const std::string& device, bool print) {
    session.Scan();
    if (!session.Searched()) {
        return session.ExitCode(EXIT_NETWORK_FAILURE);
    }
    const long index = session.Select(device);
    if (index < 0) {
        return session.ExitCode(EXIT_NO_DEVICE);
    }
    PrintingShell printing(session.out(), session.environment().shell);
    net::Shell& shell = print ? static_cast<net::Shell&>(printing) : session.environment().shell;
    // The launchers' own message (no valid address) means there is nothing to open, not a network failure.
    PrintedMessages launch_messages(session.err());
    net::LaunchResult launch;
    if (target == "web") {
        launch = net::OpenDeviceSetting(shell, launch_messages, session.devices(), index);
    } else if (target == "files") {
        launch = net::OpenFileExplorer(shell, launch_messages, session.devices(), index);
    } else {
        launch = net::OpenSetupWizard(shell, launch_messages, session.devices(), index);
    }
    if (launch_messages.Shown() > 0) {
        return session.ExitCode(EXIT_NO_DEVICE);
    }
    if (!launch.started) {
        session.err() << ERROR_PREFIX << launch.failure << '\n';
        return session.ExitCode(EXIT_DESKTOP_FAILED);
    }
    return session.ExitCode(EXIT_DONE);
}

}  // namespace

Command AddOpenCommand(CLI::App& app) {
    struct Options {
        std::string target;
        std::string device;
        bool print = false;
    };
    auto options = std::make_shared<Options>();
    CLI::App* open = app.add_subcommand("open", "Search, then open one device's pages or shares");
    open->add_option("TARGET", options->target,
                     "web (the device's pages), files (its shares) or wizard (its setup page)")
        ->required()
        ->check(CLI::IsMember({"web", "files", "wizard"}));
    open->add_option("DEVICE", options->device, "List index, MAC address or name (any case)")->required();
    open->add_flag("--print", options->print, "Print the URL instead of opening it");
    open->footer(EXAMPLES);

    return {open, [options](Session& session) {
                return RunOpen(session, options->target, options->device, options->print);
            }};
}

}  // namespace torvik::cli
