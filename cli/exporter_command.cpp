// torvik-cli exporter: rounds of scan and queries in the background, the latest one served to Prometheus
// over HTTP.
//
// Threads: the engine's ports are not thread-safe, so only the round thread touches the network; the HTTP
// server's threads read the latest exposition under a mutex and never wait for a round.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include "cli/commands.h"
#include "cli/fleet.h"
#include "cli/listen_socket.h"
#include "cli/metrics.h"
#include "cli/periodic.h"
#include "cli/stop.h"

namespace torvik::cli {
namespace {

constexpr char DEFAULT_LISTEN[] = "127.0.0.1:9640";

constexpr char METRICS_CONTENT_TYPE[] = "text/plain; version=0.0.4; charset=utf-8";
constexpr char TEXT_CONTENT_TYPE[] = "text/plain; charset=utf-8";
constexpr char INDEX_PAGE[] = R"(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Torvik exporter</title></head>
<body>
<h1>Torvik exporter</h1>
<p>The NAS devices that this machine finds on its networks, as Prometheus metrics: <a href="/metrics">/metrics</a>.</p>
</body>
</html>
)";

struct ListenAddress {
    std::string host;  // without the brackets of an IPv6 address
    int port = 0;
};

// "HOST:PORT" or "[IPV6]:PORT", the port 1-65535. Whether HOST is an address of this machine is for the
// bind to find out.
std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return std::nullopt;
    }
    ListenAddress address;
    address.host = text.substr(0, colon);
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

// The latest completed round's exposition, written by the round thread, read by the HTTP threads.
class LatestExposition {
  public:
    void Publish(std::string text) {
        const std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    std::optional<std::string> Get() const {
        const std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
};

double UnixSecondsNow() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count()) /
           1000.0;
}

// Rounds until a stop is requested, each published as it completes. Runs on its own thread: from here on
// only this thread uses the session.
void RunRounds(Session& session, int interval_s, unsigned in_flight, LatestExposition& latest) {
    MetricsRound seen;  // the latest round, with the devices of earlier ones that it did not find
    RunPeriodically(session.ports().waiting, interval_s, [&] {
        MetricsRound round = RunMetricsRound(session, in_flight);
        if (StopRequested()) {
            return;  // cut short: not a round to show
        }
        KeepDevicesSeenBefore(seen, round);
        latest.Publish(FormatMetrics(round, UnixSecondsNow()));
        seen = std::move(round);
    });
}

void AddRoutes(httplib::Server& server, const LatestExposition& latest) {
    server.Get("/metrics", [&latest](const httplib::Request&, httplib::Response& response) {
        if (const auto text = latest.Get()) {
            response.set_content(*text, METRICS_CONTENT_TYPE);
        } else {
            response.status = 503;
            response.set_header("Retry-After", "5");
            response.set_content("The first round of scan and queries has not completed yet.\n",
                                 TEXT_CONTENT_TYPE);
        }
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(INDEX_PAGE, "text/html; charset=utf-8");
    });
    // The two pages are read-only: any other method on them is not allowed; anything else is not found.
    const auto refuse = [](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/" || request.path == "/metrics") {
            response.status = 405;
            response.set_header("Allow", "GET, HEAD");
        } else {
            response.status = 404;
        }
    };
    server.Post(".*", refuse);
    server.Put(".*", refuse);
    server.Patch(".*", refuse);
    server.Delete(".*", refuse);
    server.Options(".*", refuse);
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) {
            response.set_content(response.status == 404   ? "Not found: see /metrics.\n"
                                 : response.status == 405 ? "Method not allowed: use GET.\n"
                                                          : "The request could not be served.\n",
                                 TEXT_CONTENT_TYPE);
        }
    });
}

}  // namespace

Command AddExporterCommand(CLI::App& app) {
    struct Options {
        std::string listen = DEFAULT_LISTEN;
        int interval_s = 60;
        unsigned in_flight = net::DEFAULT_QUERIES_IN_FLIGHT;
    };
    auto options = std::make_shared<Options>();
    CLI::App* exporter = app.add_subcommand(
        "exporter", "Serve Prometheus metrics over HTTP, from a round of scan and queries every few seconds");
    exporter
        ->add_option(
            "--listen", options->listen,
            "ADDRESS:PORT to serve on ([ADDRESS]:PORT for IPv6; 0.0.0.0:PORT for every IPv4 address)")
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

    return {exporter, [options](Session& session) {
                const ListenAddress address = *ParseListenAddress(options->listen);
                LatestExposition latest;
                httplib::Server server;
                server.set_socket_options(
                    [](auto socket) { PrepareListenSocket(static_cast<std::intptr_t>(socket)); });
                AddRoutes(server, latest);
                if (!server.bind_to_port(address.host, address.port)) {
                    session.err() << "Cannot listen on " << options->listen
                                  << ": the port is in use, or the address is not one of this machine's.\n";
                    return EXIT_USAGE;
                }
                InstallStopHandlers();
                session.err() << "Serving http://" << options->listen << "/metrics, a round every "
                              << options->interval_s << " s. Ctrl-C ends.\n";

                std::atomic<bool> serving_ended{false};
                bool server_failed = false;
                std::thread serving([&] {
                    server_failed = !server.listen_after_bind();
                    serving_ended = true;
                    RequestStop();
                });
                std::thread rounds(RunRounds, std::ref(session), options->interval_s, options->in_flight,
                                   std::ref(latest));

                while (PauseUnlessStopped(std::chrono::hours(1))) {
                }
                // stop() acts only once the server runs: a stop that came before it did is repeated.
                while (!serving_ended) {
                    server.stop();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                serving.join();
                rounds.join();
                if (server_failed) {
                    session.err() << "The HTTP server on " << options->listen << " stopped unexpectedly.\n";
                    return EXIT_NETWORK_FAILURE;
                }
                return EXIT_DONE;
            }};
}

}  // namespace torvik::cli
