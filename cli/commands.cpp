#include <string>

#include <CLI/CLI.hpp>

#include "cli/cli.h"
#include "cli/details_view.h"
#include "cli/device_selection.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "net/engine.h"

#ifndef TORVIK_VERSION
#error "TORVIK_VERSION must be defined by the build"
#endif

namespace torvik::cli {
namespace {

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli scan                        list the devices on the local networks
  torvik-cli scan --json                 the same as JSON, with the broadcast table
  torvik-cli info 0                      details of the first device listed
  torvik-cli info 00-11-22-aa-bb-cc      details of the device with this MAC address
  torvik-cli info "Office NAS" --json    details of the device with this name, as JSON
  torvik-cli open web 0                  the device's web pages in the default browser
  torvik-cli open files 0 --print        print the URL of the device's shares instead of opening it

DEVICE is a list index (as scan shows it), a MAC address (colons or dashes, any case) or a device's
exact name. Every command runs its own scan first, which takes about one second; a device that does
not answer a detail request is waited for about 20 seconds.

Exit codes: 0 done (also when no device answered), 1 no such device or nothing to open, 2 usage,
3 network failure, 4 the browser or file manager could not be started.)";

// The engine's failure messages, printed on standard error.
class PrintedMessages final : public net::MessageBoxes {
  public:
    explicit PrintedMessages(std::ostream& err) : err_(err) {}
    void ShowMessage(const std::string& text) override {
        err_ << text;
        if (text.empty() || text.back() != '\n') {
            err_ << '\n';
        }
        ++shown_;
    }
    int Shown() const { return shown_; }

  private:
    std::ostream& err_;
    int shown_ = 0;
};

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

// The command line keeps no list box that mirrors the device list.
class NoListBox final : public protocol::DeviceListView {
  public:
    void AppendDeviceName(const char*) override {}
    void DeleteFirstDeviceName() override {}
    void RepaintNow() override {}
};

// One command's run of the engine: its ports, the devices of its scan and the failures reported.
class Session {
  public:
    explicit Session(CliEnvironment& environment)
        : environment_(environment),
          progress_(environment.sockets, environment.err),
          messages_(environment.err),
          ports_{environment.show_progress ? static_cast<net::SocketLayer&>(progress_) : environment.sockets,
                 environment.waiting, environment.addresses, messages_} {}

    void Scan() { net::SearchDevices(ports_, broadcast_table_, devices_); }

    // The index of the device that `argument` names, or -1 after saying why there is none.
    long Select(const std::string& argument) {
        const DeviceSelection selection = SelectDevice(devices_, argument);
        if (selection.index < 0) {
            environment_.err << selection.problem << '\n';
        }
        return selection.index;
    }

    // A failure the engine reported outweighs what followed from it.
    int ExitCode(int otherwise) const { return messages_.Shown() > 0 ? EXIT_NETWORK_FAILURE : otherwise; }

    CliEnvironment& environment() { return environment_; }
    const net::NetPorts& ports() const { return ports_; }
    protocol::DeviceList& devices() { return devices_; }
    const net::BroadcastTable& broadcast_table() const { return broadcast_table_; }

  private:
    CliEnvironment& environment_;
    ProgressSocketLayer progress_;
    PrintedMessages messages_;
    net::NetPorts ports_;
    NoListBox list_box_;
    protocol::DeviceList devices_{list_box_};
    net::BroadcastTable broadcast_table_{};
};

int RunScan(Session& session, bool json) {
    session.Scan();
    std::ostream& out = session.environment().out;
    if (json) {
        PrintJson(out, DeviceListJson(session.devices(), session.broadcast_table()));
    } else {
        PrintDeviceList(out, session.devices());
    }
    return session.ExitCode(EXIT_DONE);
}

int RunInfo(Session& session, const std::string& device, bool json) {
    session.Scan();
    const long index = session.Select(device);
    if (index < 0) {
        return session.ExitCode(EXIT_NO_DEVICE);
    }
    CliDetailsView view;
    net::QueryDeviceDetails(session.ports(), session.broadcast_table(), session.devices(), index, view);
    const protocol::DEVICE_INFO& record = *session.devices().RecordAt(index);
    std::ostream& out = session.environment().out;
    if (json) {
        PrintJson(out, DetailsJson(record, view));
    } else {
        PrintDetails(out, record, view);
    }
    return session.ExitCode(EXIT_DONE);
}

int RunOpen(Session& session, const std::string& target, const std::string& device, bool print) {
    session.Scan();
    const long index = session.Select(device);
    if (index < 0) {
        return session.ExitCode(EXIT_NO_DEVICE);
    }
    PrintingShell printing(session.environment().out, session.environment().shell);
    net::Shell& shell = print ? static_cast<net::Shell&>(printing) : session.environment().shell;
    // The launchers' own message (no valid address) means there is nothing to open, not a network failure.
    PrintedMessages launch_messages(session.environment().err);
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
        session.environment().err << launch.failure << '\n';
        return session.ExitCode(EXIT_DESKTOP_FAILED);
    }
    return session.ExitCode(EXIT_DONE);
}

}  // namespace

int RunCli(int argc, const char* const* argv, CliEnvironment& environment) {
    CLI::App app{"Finds NAS devices on the local IPv4 networks, shows their details and opens them.",
                 "torvik-cli"};
    app.set_version_flag("--version", std::string("torvik-cli ") + TORVIK_VERSION);
    app.require_subcommand(1);
    app.footer(EXAMPLES);

    bool json = false;
    bool print = false;
    std::string device;
    std::string target;

    CLI::App* scan = app.add_subcommand("scan", "Search the local networks once and list the devices");
    scan->add_flag("--json", json, "Print JSON: the devices and the broadcast table");

    CLI::App* info = app.add_subcommand("info", "Search, then show one device's details and disk table");
    info->add_option("DEVICE", device, "List index, MAC address or exact name")->required();
    info->add_flag("--json", json, "Print JSON: every field of the device, its entries and its disks");

    CLI::App* open = app.add_subcommand("open", "Search, then open one device's pages or shares");
    open->add_option("TARGET", target,
                     "web (the device's pages), files (its shares) or wizard (its setup page)")
        ->required()
        ->check(CLI::IsMember({"web", "files", "wizard"}));
    open->add_option("DEVICE", device, "List index, MAC address or exact name")->required();
    open->add_flag("--print", print, "Print the URL instead of opening it");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version are printed on standard output and end the run successfully.
        return app.exit(error, environment.out, environment.err) == 0 ? EXIT_DONE : EXIT_USAGE;
    }

    Session session(environment);
    if (scan->parsed()) {
        return RunScan(session, json);
    }
    if (info->parsed()) {
        return RunInfo(session, device, json);
    }
    return RunOpen(session, target, device, print);
}

}  // namespace torvik::cli
