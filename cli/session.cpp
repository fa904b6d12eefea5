#include "cli/session.h"

#include "cli/device_selection.h"
#include "config/config.h"

namespace torvik::cli {

void PrintedMessages::ShowMessage(const std::string& text) {
    err_ << text;
    if (text.empty() || text.back() != '\n') {
        err_ << '\n';
    }
    ++shown_;
}

Session::Session(CliEnvironment& environment)
    : environment_(environment),
      progress_(environment.sockets, environment.err),
      messages_(environment.err),
      ports_{environment.show_progress ? static_cast<net::SocketLayer&>(progress_) : environment.sockets,
             environment.waiting, environment.addresses, messages_} {}

void AddReachOptions(CLI::App* command, ReachArguments& arguments, bool with_targets) {
    command
        ->add_option("--interface", arguments.interfaces,
                     "Probe this interface (name or IPv4 address) on slots 1-4 instead of the first "
                     "rows of the address table; repeatable, at most 4")
        ->type_name("IF");
    if (with_targets) {
        command
            ->add_option("--target", arguments.targets,
                         "Also ask this address, or every address of this block (/20 to /32), by unicast; "
                         "for devices that answer requests sent to them; repeatable")
            ->type_name("T");
    }
    command->add_flag("--no-config", arguments.no_config, "Ignore the configuration file");
}

int Session::UseReach(const ReachArguments& arguments) {
    config::ReachSettings settings;
    if (!arguments.no_config) {
        const config::ConfigFile file = config::ReadConfigFile(config::ConfigFilePath());
        if (!file.error.empty()) {
            environment_.err << file.error << '\n';
            return EXIT_USAGE;
        }
        if (file.settings) {
            settings = *file.settings;
        }
    }
    // Options given on the command line replace the file's.
    if (!arguments.targets.empty()) {
        settings.targets = arguments.targets;
    }
    if (!arguments.interfaces.empty()) {
        settings.interfaces = arguments.interfaces;
        settings.interfaces_file.clear();
    }
    config::ResolvedReach resolved = config::ResolveReach(settings, environment_.addresses);
    if (!resolved.error.empty()) {
        environment_.err << resolved.error << '\n';
        return EXIT_USAGE;
    }
    scan_options_ = std::move(resolved.options);
    return EXIT_DONE;
}

void Session::Scan(net::ScanReport* report) {
    // Every scan lists exactly its own devices, as the window's Search Device does.
    devices_.ClearDevices();
    net::ScanOptions options = scan_options_;
    options.report = report;
    net::SearchDevices(ports_, broadcast_table_, devices_, options);
}

long Session::Select(const std::string& argument) {
    const DeviceSelection selection = SelectDevice(devices_, argument);
    if (selection.index < 0) {
        environment_.err << selection.problem << '\n';
    }
    return selection.index;
}

}  // namespace torvik::cli
