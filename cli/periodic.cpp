#include "cli/periodic.h"

#include "cli/stop.h"

namespace torvik::cli {

void AddIntervalOption(CLI::App* command, int& interval_s, const std::string& description) {
    command->add_option("--interval", interval_s, description)
        ->check(CLI::Range(MIN_INTERVAL_S, MAX_INTERVAL_S))
        ->capture_default_str();
}

void RunPeriodically(net::Waiting& clock, int interval_s, const std::function<void()>& round) {
    const auto interval_ms = static_cast<std::uint64_t>(interval_s) * 1000;
    while (!StopRequested()) {
        const std::uint64_t started = clock.NowMilliseconds();
        round();
        if (StopRequested()) {
            break;
        }
        const std::uint64_t elapsed = clock.NowMilliseconds() - started;
        if (elapsed < interval_ms) {
            clock.Pause(static_cast<unsigned>(interval_ms - elapsed));
        }
    }
}

}  // namespace torvik::cli
