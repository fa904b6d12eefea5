// Scrape load for the exporter: `scrapes HOST PORT TOTAL CLIENTS` sends TOTAL scrapes of /metrics from CLIENTS
// concurrent clients, each scrape on a fresh connection (the hardest case for the server: every scrape is
// accepted anew), and prints their latencies (connect to last byte) as JSON, with every scrape that did not
// end in a whole 200 counted as an error. Run in the lab only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One scrape: true when the answer was a 200 whose body is as long as its Content-Length says.
bool Scrape(const sockaddr_in& address) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    bool ok = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        static const char request[] = "GET /metrics HTTP/1.1\r\nHost: torvik\r\nConnection: close\r\n\r\n";
        if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request - 1)) {
            std::string answer;
            char buffer[65536];
            ssize_t got;
            while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
                answer.append(buffer, static_cast<std::size_t>(got));
            }
            const auto head_end = answer.find("\r\n\r\n");
            const auto length_at = answer.find("Content-Length: ");
            if (got == 0 && answer.rfind("HTTP/1.1 200 ", 0) == 0 && head_end != std::string::npos &&
                length_at != std::string::npos && length_at < head_end) {
                const auto length = std::strtoul(answer.c_str() + length_at + 16, nullptr, 10);
                ok = answer.size() - head_end - 4 == length;
            }
        }
    }
    close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: scrapes HOST PORT TOTAL CLIENTS\n");
        return 2;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    inet_pton(AF_INET, argv[1], &address.sin_addr);
    const int total = std::atoi(argv[3]);
    const int clients = std::atoi(argv[4]);

    std::atomic<int> next{0};
    std::atomic<int> errors{0};
    std::mutex mutex;
    std::vector<double> latencies_ms;
    latencies_ms.reserve(static_cast<std::size_t>(total));
    const auto began = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            while (next.fetch_add(1) < total) {
                const auto start = Clock::now();
                if (!Scrape(address)) {
                    ++errors;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            const std::lock_guard lock(mutex);
            latencies_ms.insert(latencies_ms.end(), mine.begin(), mine.end());
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::sort(latencies_ms.begin(), latencies_ms.end());
    const auto at = [&](double fraction) {
        const auto index = static_cast<std::size_t>(fraction * static_cast<double>(latencies_ms.size() - 1) + 0.5);
        return latencies_ms[index];
    };
    std::printf(
        "{\"scrapes\": %zu, \"errors\": %d, \"seconds\": %.3f, \"p50_ms\": %.3f, \"p90_ms\": %.3f, "
        "\"p99_ms\": %.3f, \"p999_ms\": %.3f, \"max_ms\": %.3f}\n",
        latencies_ms.size(), errors.load(), seconds, at(0.5), at(0.9), at(0.99), at(0.999), latencies_ms.back());
    return 0;
}
