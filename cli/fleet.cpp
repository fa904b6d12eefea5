#include "cli/fleet.h"

#include <cstdint>
#include <ostream>
#include <string>

#include "cli/stop.h"

namespace torvik::cli {
namespace {

// While few queries are left, each one that ends is told; before that, at most a line a second.
constexpr std::size_t TELL_EACH_WHEN_LEFT = 5;
constexpr std::uint64_t PROGRESS_LINE_EVERY_MS = 1000;

class FleetProgress {
  public:
    FleetProgress(std::ostream& err, net::Waiting& clock, std::size_t devices)
        : err_(err), clock_(clock), devices_(devices), last_line_(clock.NowMilliseconds()) {}

    void Begin(unsigned in_flight) {
        err_ << "Querying " << devices_ << (devices_ == 1 ? " device" : " devices") << ", up to " << in_flight
             << " at a time (a device that does not answer is waited for up to 20 s a request)..."
             << std::endl;
    }

    void QueryEnded() {
        ++ended_;
        const std::size_t left = devices_ - ended_;
        const std::uint64_t now = clock_.NowMilliseconds();
        if (left == 0 || left <= TELL_EACH_WHEN_LEFT || now - last_line_ >= PROGRESS_LINE_EVERY_MS) {
            last_line_ = now;
            err_ << "Queried " << ended_ << " of " << devices_ << " devices";
            if (left > 0) {
                err_ << "; " << left << " still awaited...";
            } else {
                err_ << '.';
            }
            err_ << std::endl;
        }
    }

  private:
    std::ostream& err_;
    net::Waiting& clock_;
    std::size_t devices_;
    std::size_t ended_ = 0;
    std::uint64_t last_line_;
};

}  // namespace

CLI::Option* AddParallelOption(CLI::App* command, unsigned& in_flight) {
    return command
        ->add_option("--parallel", in_flight,
                     "Detail queries in flight at once, 1 to " + std::to_string(net::MAX_QUERIES_IN_FLIGHT) +
                         " (each has one request awaiting its reply)")
        ->check(CLI::Range(1u, net::MAX_QUERIES_IN_FLIGHT))
        ->type_name("Q")
        ->capture_default_str();
}

std::vector<net::DeviceDetails> QueryEveryDevice(Session& session, unsigned in_flight) {
    CliEnvironment& environment = session.environment();
    // The lone query's progress says what each request waits for; across a fleet that would be thousands of
    // lines, so the fleet's queries go to the sockets directly and the progress counts devices instead.
    const net::NetPorts ports{environment.sockets, session.ports().waiting, session.ports().addresses,
                              session.ports().messages};
    net::FleetOptions options;
    options.in_flight = in_flight;
    options.stop_requested = StopRequested;
    FleetProgress progress(environment.err, session.ports().waiting, session.devices().Count());
    if (environment.show_progress && session.devices().Count() > 0) {
        progress.Begin(in_flight);
        options.query_ended = [&progress](std::size_t, const net::DeviceDetails&) { progress.QueryEnded(); };
    }
    return net::QueryDevices(ports, session.broadcast_table(), session.devices(), options);
}

}  // namespace torvik::cli
