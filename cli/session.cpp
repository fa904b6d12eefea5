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

int Session::UseReach(const ReachArguments& arguments) {
    config::LoadedReach loaded = config::LoadReach(
        {arguments.interfaces, arguments.targets, !arguments.no_config, config::ConfigFilePath()},
        environment_.addresses);
    if (!loaded.error.empty()) {
        environment_.err << loaded.error << '\n';
        return EXIT_USAGE;
    }
    scan_options_ = std::move(loaded.options);
    return EXIT_DONE;
}

bool Session::Scan(net::ScanReport* report) {
    // Every scan lists exactly its own devices, as the window's Search Device does.
    devices_.ClearDevices();
    net::ScanOptions options = scan_options_;
    options.report = report;
    return net::SearchDevices(ports_, broadcast_table_, devices_, options);
}

net::DeviceDetails Session::Query(long index) {
    return net::QueryDevice(ports_, broadcast_table_, *devices_.RecordAt(index), devices_.ReachAt(index));
}

long Session::Select(const std::string& argument) {
    const DeviceSelection selection = SelectDevice(devices_, argument);
    if (selection.index < 0) {
        environment_.err << selection.problem << '\n';
    }
    return selection.index;
}

}  // namespace torvik::cli
