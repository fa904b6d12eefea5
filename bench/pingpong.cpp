// The floor of the latency benchmark: plain UDP round trips to a simulated device, in the same lab.
//
// Sends the 12-byte entry-count request (the smallest management exchange) to the device's subnet
// broadcast address, as the detail query does, waits for its reply with a blocking receive, and times each
// round trip. Run inside the lab's host namespace (bench/run builds and runs it there):
//   pingpong BROADCAST_ADDRESS MAC ROUNDS
// Prints JSON: the median and 90th percentile round trip and five median round trips (the floor of a query).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pingpong BROADCAST_ADDRESS MAC ROUNDS\n");
        return 2;
    }
    std::uint8_t request[12] = {0x20};  // CMD_ENTRY_COUNT, little-endian; no payload
    unsigned mac[6];
    if (std::sscanf(argv[2], "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4], &mac[5]) !=
        6) {
        std::fprintf(stderr, "pingpong: bad MAC %s\n", argv[2]);
        return 2;
    }
    for (int i = 0; i < 6; ++i) {
        request[6 + i] = static_cast<std::uint8_t>(mac[i]);
    }
    int rounds = std::atoi(argv[3]);

    int sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    timeval timeout{1, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1640);
    if (inet_pton(AF_INET, argv[1], &to.sin_addr) != 1) {
        std::fprintf(stderr, "pingpong: bad address %s\n", argv[1]);
        return 2;
    }

    std::vector<double> rtts;
    int lost = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        sendto(sock, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::uint8_t reply[2048];
        bool answered = false;
        for (;;) {
            ssize_t length = recv(sock, reply, sizeof reply, 0);
            if (length < 0) {
                break;  // timed out
            }
            if (length >= 2 && reply[0] == 0x20 && reply[1] == 0) {
                answered = true;
                break;
            }
        }
        if (!answered) {
            ++lost;
            continue;
        }
        rtts.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    close(sock);
    if (rtts.empty()) {
        std::printf("{\"rounds\": %d, \"lost\": %d}\n", rounds, lost);
        return 1;
    }
    std::sort(rtts.begin(), rtts.end());
    double median =
        rtts.size() % 2 ? rtts[rtts.size() / 2] : (rtts[rtts.size() / 2 - 1] + rtts[rtts.size() / 2]) / 2;
    double p90 = rtts[rtts.size() * 9 / 10];
    std::printf(
        "{\"rounds\": %d, \"lost\": %d, \"rtt_median_us\": %.1f, \"rtt_p90_us\": %.1f, "
        "\"floor_five_round_trips_us\": %.1f}\n",
        rounds, lost, median, p90, 5 * median);
    return 0;
}
