// torvik-cli watch: a scan every few seconds, and a line for each device that appeared, changed or went.
#include <chrono>
#include <memory>

#include "cli/commands.h"
#include "cli/device_watch.h"
#include "cli/periodic.h"
#include "cli/stop.h"

namespace torvik::cli {
namespace {

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli watch                                   a line for each device that appears, changes or goes
  torvik-cli watch --interval 10 --gone-after 3      scan every 10 s; gone after 3 scans without it
  torvik-cli watch --json                            one JSON object per event and line (docs/json.md)

Ctrl-C or SIGTERM ends it with exit code 0.)";

}  // namespace

Command AddWatchCommand(CLI::App& app) {
    struct Options {
        int interval_s = 30;
        int gone_after = 2;
        bool json = false;
    };
    auto options = std::make_shared<Options>();
    CLI::App* watch = app.add_subcommand(
        "watch", "Search every few seconds and report devices that appear, change or go, until Ctrl-C");
    AddIntervalOption(watch, options->interval_s, "Seconds from the start of one scan to the next");
    watch
        ->add_option("--gone-after", options->gone_after,
                     "Scans in a row a device must be missing from to be gone")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    watch->add_flag("--json", options->json, "Print one JSON object per line for each event");
    watch->footer(EXAMPLES);

    return {watch, [options](Session& session) {
                InstallStopHandlers();
                DeviceWatch device_watch(options->gone_after);
                bool failing = false;  // the latest scan failed, and that was said
                RunPeriodically(session.ports().waiting, options->interval_s, [&] {
                    const bool succeeded = session.Scan();
                    // A scan that a stop cut short says nothing about which devices are there.
                    if (StopRequested()) {
                        return;
                    }
                    // Nor does a scan that could not send: no device is counted missing on its word.
                    if (!succeeded) {
                        if (!failing) {
                            session.err() << ERROR_PREFIX
                                          << "watch: the scan failed (no request could be sent); devices are "
                                             "compared again after the next scan that succeeds\n";
                            failing = true;
                        }
                        return;
                    }
                    failing = false;
                    const auto now = std::chrono::system_clock::now();
                    for (const WatchEvent& event : device_watch.Update(WatchedDevices(session.devices()))) {
                        if (options->json) {
                            session.out() << WatchEventJson(event, now).dump(-1, ' ', true) << '\n';
                        } else {
                            session.out() << WatchEventText(event, now) << '\n';
                        }
                        // Each event is seen as it happens, also through a pipe.
                        session.out().flush();
                    }
                });
                return EXIT_DONE;
            }};
}

}  // namespace torvik::cli
