#include "cli/session.h"

#include "cli/device_selection.h"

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

void Session::Scan() {
    net::SearchDevices(ports_, broadcast_table_, devices_);
}

long Session::Select(const std::string& argument) {
    const DeviceSelection selection = SelectDevice(devices_, argument);
    if (selection.index < 0) {
        environment_.err << selection.problem << '\n';
    }
    return selection.index;
}

}  // namespace torvik::cli
