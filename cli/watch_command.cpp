// torvik-cli watch: a scan every few seconds, and a line for each device that appeared, changed or went.
#include <chrono>
#include <memory>

#include "cli/commands.h"
#include "cli/device_watch.h"
#include "cli/stop.h"

namespace torvik::cli {
namespace {

constexpr int MIN_INTERVAL_S = 2;
constexpr int MAX_INTERVAL_S = 24 * 60 * 60;

}  // namespace

Command AddWatchCommand(CLI::App& app) {
    struct Options {
        int interval_s = 30;
        int gone_after = 2;
        bool json = false;
        ReachArguments reach;
    };
    auto options = std::make_shared<Options>();
    CLI::App* watch = app.add_subcommand(
        "watch", "Search every few seconds and report devices that appear, change or go, until Ctrl-C");
    watch->add_option("--interval", options->interval_s, "Seconds from the start of one scan to the next")
        ->check(CLI::Range(MIN_INTERVAL_S, MAX_INTERVAL_S))
        ->capture_default_str();
    watch
        ->add_option("--gone-after", options->gone_after,
                     "Scans in a row a device must be missing from to be gone")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    watch->add_flag("--json", options->json, "Print one JSON object per line for each event");
    AddReachOptions(watch, options->reach);

    return {watch, [options](Session& session) {
                if (const int usage = session.UseReach(options->reach); usage != EXIT_DONE) {
                    return usage;
                }
                InstallStopHandlers();
                // The pause between scans goes through the engine's clock, so it ends on a stop request
                // like the engine's own waits.
                net::Waiting& clock = session.ports().waiting;
                const auto interval_ms = static_cast<std::uint64_t>(options->interval_s) * 1000;
                DeviceWatch device_watch(options->gone_after);
                while (!StopRequested()) {
                    const std::uint64_t started = clock.NowMilliseconds();
                    session.Scan();
                    // A scan that a stop cut short says nothing about which devices are there.
                    if (StopRequested()) {
                        break;
                    }
                    const auto now = std::chrono::system_clock::now();
                    for (const WatchEvent& event :
                         device_watch.Update(WatchedDevices(session.devices(), session.ReachInEffect()))) {
                        if (options->json) {
                            session.out() << WatchEventJson(event, now).dump(-1, ' ', true) << '\n';
                        } else {
                            session.out() << WatchEventText(event, now) << '\n';
                        }
                        // Each event is seen as it happens, also through a pipe.
                        session.out().flush();
                    }
                    const std::uint64_t elapsed = clock.NowMilliseconds() - started;
                    if (elapsed < interval_ms) {
                        clock.Pause(static_cast<unsigned>(interval_ms - elapsed));
                    }
                }
                return EXIT_DONE;
            }};
}

}  // namespace torvik::cli
