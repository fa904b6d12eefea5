// torvik-cli exporter: rounds of scan and queries in the background, the latest one served to Prometheus
// over HTTP.
//
// Threads: the engine's ports are not thread-safe, so only the round thread touches the network; the HTTP
// server's thread reads the latest exposition under a mutex and never waits for a round.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "cli/dashboard.h"
#include "cli/fleet.h"
#include "cli/http_server.h"
#include "cli/metrics.h"
#include "cli/periodic.h"
#include "cli/stop.h"

namespace torvik::cli {
namespace {

constexpr char DEFAULT_LISTEN[] = "127.0.0.1:9640";
constexpr int MAX_FORGET_AFTER_S = 366 * 24 * 60 * 60;

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli exporter                                serve http://127.0.0.1:9640/metrics, a round a minute
  torvik-cli exporter --listen :9640 --interval 30   on every IPv4 address, a round every 30 s
  torvik-cli exporter --listen 198.51.100.7:9640     on one address of this machine

Ctrl-C or SIGTERM ends it with exit code 0; a busy or bad --listen address is a usage error (exit code 2).)";

constexpr char METRICS_CONTENT_TYPE[] = "text/plain; version=0.0.4; charset=utf-8";
constexpr char TEXT_CONTENT_TYPE[] = "text/plain; charset=utf-8";
constexpr char HTML_CONTENT_TYPE[] = "text/html; charset=utf-8";

struct ListenAddress {
    std::string host;  // without the brackets of an IPv6 address
    int port = 0;
};

// "HOST:PORT", "[IPV6]:PORT" or ":PORT" (every IPv4 address, as 0.0.0.0:PORT, the form exporters take),
// the port 1-65535. Whether HOST is an address of this machine is for the bind to find out.
std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        return std::nullopt;
    }
    ListenAddress address;
    address.host = colon == 0 ? std::string("0.0.0.0") : text.substr(0, colon);
    if (address.host.front() == '[') {
        if (address.host.size() < 3 || address.host.back() != ']') {
            return std::nullopt;
        }
        address.host = address.host.substr(1, address.host.size() - 2);
    } else if (address.host.find(':') != std::string::npos) {
        return std::nullopt;  // an IPv6 address needs its brackets
    }
    const std::string port = text.substr(colon + 1);
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    address.port = std::stoi(port);
    if (address.port < 1 || address.port > 65535) {
        return std::nullopt;
    }
    return address;
}

// The latest completed round's exposition, written by the round thread, read by the HTTP server's thread.
// Shared rather than copied: answers still going out keep the round they began with.
class LatestExposition {
  public:
    void Publish(std::string text) {
        auto published = std::make_shared<const std::string>(std::move(text));
        const std::lock_guard lock(mutex_);
        text_ = std::move(published);
    }
    std::shared_ptr<const std::string> Get() const {
        const std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::string> text_;  // null until the first round completes
};

double UnixSecondsNow() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count()) /
           1000.0;
}

// Rounds until a stop is requested, each published as it ends, as metrics and as the dashboard. Runs on its
// own thread: from here on only this thread uses the session.
void RunRounds(Session& session, int interval_s, unsigned in_flight, DeviceMemory memory,
               LatestExposition& latest, LatestExposition& dashboard) {
    net::Waiting& clock = session.ports().waiting;
    ExporterRounds rounds(memory);
    RunPeriodically(clock, interval_s, [&] {
        MetricsRound round = RunMetricsRound(session, in_flight);
        if (StopRequested()) {
            return;  // cut short: not a round to show
        }
        latest.Publish(rounds.Add(std::move(round), clock.NowMilliseconds(), UnixSecondsNow()));
        dashboard.Publish(RenderDashboard(rounds, interval_s));
    });
}

// The two pages; the server answers 404 for any other path and 405 for any method but GET and HEAD.
std::map<std::string, HttpPage> Pages(const LatestExposition& latest, const LatestExposition& dashboard) {
    const auto waiting = std::make_shared<const std::string>(RenderDashboardWaiting(5));
    return {
        {"/metrics",
         [&latest] {
             if (auto text = latest.Get()) {
                 return HttpResponse{200, METRICS_CONTENT_TYPE, std::move(text), {}};
             }
             return HttpResponse{503,
                                 TEXT_CONTENT_TYPE,
                                 std::make_shared<const std::string>(
                                     "The first round of scan and queries has not completed yet.\n"),
                                 {{"Retry-After", "5"}}};
         }},
        {"/",
         [&dashboard, waiting] {
             std::vector<std::pair<std::string, std::string>> headers{
                 {"Content-Security-Policy", DASHBOARD_CONTENT_SECURITY_POLICY},
                 {"X-Content-Type-Options", "nosniff"}};
             if (auto page = dashboard.Get()) {
                 return HttpResponse{200, HTML_CONTENT_TYPE, std::move(page), std::move(headers)};
             }
             headers.emplace_back("Retry-After", "5");
             return HttpResponse{503, HTML_CONTENT_TYPE, waiting, std::move(headers)};
         }},
    };
}

}  // namespace

Command AddExporterCommand(CLI::App& app) {
    struct Options {
        std::string listen = DEFAULT_LISTEN;
        int interval_s = 60;
        unsigned in_flight = net::DEFAULT_QUERIES_IN_FLIGHT;
        int forget_after_s = 3600;
    };
    auto options = std::make_shared<Options>();
    CLI::App* exporter = app.add_subcommand(
        "exporter", "Serve Prometheus metrics over HTTP, from a round of scan and queries every few seconds");
    exporter->footer(EXAMPLES);
    exporter
        ->add_option(
            "--listen", options->listen,
            "ADDRESS:PORT to serve on: 0.0.0.0:PORT (or :PORT) for every IPv4 address, [::]:PORT for every "
            "IPv6 and "
            "IPv4 address (dual stack, where the system has IPv6), [ADDRESS]:PORT for one IPv6 address")
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseListenAddress(text) ? std::string()
                                                : "expected ADDRESS:PORT like " +
                                                      std::string(DEFAULT_LISTEN) + ", got '" + text + "'";
            },
            ""))
        ->type_name("ADDRESS:PORT")
        ->capture_default_str();
    AddIntervalOption(exporter, options->interval_s, "Seconds from the start of one round to the next");
    AddParallelOption(exporter, options->in_flight);
    exporter
        ->add_option("--forget-after", options->forget_after_s,
                     "Seconds after which a device that no round finds any more is no longer reported")
        ->type_name("S")
        ->check(CLI::Range(1, MAX_FORGET_AFTER_S))
        ->capture_default_str();

    return {exporter, [options](Session& session) {
                const ListenAddress address = *ParseListenAddress(options->listen);
                LatestExposition latest;
                LatestExposition dashboard;
                HttpServer server(Pages(latest, dashboard));
                if (const std::string error = server.Start(address.host, address.port, RequestStop);
                    !error.empty()) {
                    session.err() << ERROR_PREFIX << "Cannot listen on " << options->listen << ": " << error
                                  << ".\n";
                    return EXIT_USAGE;
                }
                InstallStopHandlers();
                session.err() << "Serving http://" << options->listen << "/metrics, a round every "
                              << options->interval_s << " s. Ctrl-C ends.\n";

                const DeviceMemory memory{static_cast<std::uint64_t>(options->forget_after_s) * 1000};
                std::thread rounds(RunRounds, std::ref(session), options->interval_s, options->in_flight,
                                   memory, std::ref(latest), std::ref(dashboard));

                while (PauseUnlessStopped(std::chrono::hours(1))) {
                }
                const bool served = server.Stop();
                rounds.join();
                if (!served) {
                    session.err() << ERROR_PREFIX << "The HTTP server on " << options->listen
                                  << " stopped unexpectedly.\n";
                    return EXIT_NETWORK_FAILURE;
                }
                return EXIT_DONE;
            }};
}

}  // namespace torvik::cli
