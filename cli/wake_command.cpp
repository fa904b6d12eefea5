// torvik-cli wake: Wake-on-LAN's magic packet where a scan would look for the device; with --wait, scans
// until the device answers.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/device_selection.h"

namespace torvik::cli {
namespace {

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli wake 00:11:22:aa:bb:cc                  the magic packet, where a scan would look
  torvik-cli wake 00:11:22:aa:bb:cc --wait 120       then scan until the device answers, at most 120 s
  torvik-cli wake 00:11:22:aa:bb:cc --target 10.0.9.0/24   also to that block's broadcast address

Exit codes: 0 sent (with --wait: the device answered), 1 no answer within --wait, 2 usage, 3 nothing
could be sent.)";

// Scans that fail at once (the network is down) are spaced out: the wait never turns into a busy loop.
constexpr std::uint64_t MIN_SCAN_SPACING_MS = 1000;

// Sends first and scans afterwards, so a failed send ends the command before any waiting. The
// outcome is the exit code: a malformed address is a usage error, and zero `wait_seconds` means
// the sends alone decide.
int RunWake(Session& session, const std::string& mac_text, unsigned wait_seconds) {
    protocol::MacAddress mac{};
    if (!ParseMac(mac_text, mac)) {
        session.err()
            << ERROR_PREFIX << "wake: \"" << mac_text
            << "\" is not a MAC address (six pairs of hexadecimal digits joined by colons or dashes)\n";
        return EXIT_USAGE;
    }
    const std::vector<net::WakeSend> sends = net::WakeDevice(session.ports(), mac, session.scan_options());
    bool any_sent = false;
    for (const net::WakeSend& send : sends) {
        session.out() << "magic packet for " << protocol::FormatMac(mac) << " to "
                      << net::FormatDottedQuad(send.destination) << ":" << net::WAKE_PORT
                      << (send.sent ? ": sent" : ": not sent (error " + std::to_string(send.error) + ")")
                      << '\n';
        any_sent = any_sent || send.sent;
    }
    // One destination that took the packet is enough to go on. An empty `sends` ends here too,
    // since nothing set `any_sent`.
    if (!any_sent) {
        return EXIT_NETWORK_FAILURE;
    }
    if (wait_seconds == 0) {
        return EXIT_DONE;
    }

    net::Waiting& waiting = session.ports().waiting;
    const std::uint64_t started = waiting.NowMilliseconds();
    const std::uint64_t limit = std::uint64_t{wait_seconds} * 1000u;
    for (;;) {
        const std::uint64_t scan_started = waiting.NowMilliseconds();
        // The scan's result is not looked at: a failed scan only leads to another round until the
        // limit is reached.
        session.Scan();
        if (session.devices().Contains(mac)) {
            session.out() << protocol::FormatMac(mac) << " answers\n";
            return EXIT_DONE;
        }
        // Checked after the scan, so at least one scan runs however short the limit, and a device
        // found by a scan that ended past the limit still counts as answering.
        const std::uint64_t waited = waiting.NowMilliseconds() - started;
        if (waited >= limit) {
            session.out() << protocol::FormatMac(mac) << " did not answer within " << wait_seconds << " s\n";
            return session.ExitCode(EXIT_NO_DEVICE);
        }
        if (session.environment().show_progress) {
            session.err() << "waiting for " << protocol::FormatMac(mac) << ": " << waited / 1000 << " s of "
                          << wait_seconds << " s\n";
        }
        const std::uint64_t scan_took = waiting.NowMilliseconds() - scan_started;
        // Both differences are above zero here, so neither can wrap. With a limit of 120000 ms, a
        // scan that took 200 ms and 119700 ms waited, the pause is min(800, 300) = 300 ms, and one
        // last scan follows.
        if (scan_took < MIN_SCAN_SPACING_MS) {
            waiting.Pause(static_cast<unsigned>(std::min(MIN_SCAN_SPACING_MS - scan_took, limit - waited)));
        }
    }
}

}  // namespace

Command AddWakeCommand(CLI::App& app) {
    struct Options {
        std::string mac;
        unsigned wait_seconds = 0;
    };
    // CLI11 writes into these fields when it parses, after this function has returned; the copy of
    // the pointer in the returned lambda keeps them alive until the command runs.
    auto options = std::make_shared<Options>();
    CLI::App* wake = app.add_subcommand("wake", "Send Wake-on-LAN's magic packet for a device");
    wake->add_option("MAC", options->mac, "The device's MAC address")->required();
    // The range shuts out 0, so a `wait_seconds` of 0 can only mean that --wait was not given.
    wake->add_option("--wait", options->wait_seconds, "Then scan until the device answers, at most S seconds")
        ->type_name("S")
        ->check(CLI::Range(1u, 86400u));
    wake->footer(EXAMPLES);

    return {wake,
            [options](Session& session) { return RunWake(session, options->mac, options->wait_seconds); }};
}

}  // namespace torvik::cli
