// torvik-cli wake: Wake-on-LAN's magic packet where a scan would look for the device, named by its MAC
// address or by its name in the device book; with --wait, scans until the device answers.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/device_selection.h"
#include "cli/device_text.h"
#include "cli/output.h"
#include "config/device_book.h"

namespace torvik::cli {
namespace {

constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli wake 00:11:22:aa:bb:cc                  the magic packet, where a scan would look
  torvik-cli wake 00:11:22:aa:bb:cc --wait 120       then scan until the device answers, at most 120 s
  torvik-cli wake "Office NAS"                       a device found before (torvik-cli devices lists them)
  torvik-cli wake 00:11:22:aa:bb:cc --target 10.0.9.0/24   also to that block's broadcast address

Exit codes: 0 sent (with --wait: the device answered), 1 no answer within --wait, 2 usage, 3 nothing
could be sent.)";

// Scans that fail at once (the network is down) are spaced out: the wait never turns into a busy loop.
constexpr std::uint64_t MIN_SCAN_SPACING_MS = 1000;

// The MAC address that `device` gives: a MAC address itself, or the name of one remembered device. 0, or
// the exit code after saying why there is none.
int ResolveDevice(Session& session, const std::string& device, protocol::MacAddress& mac) {
    if (ParseMac(device, mac)) {
        return EXIT_DONE;
    }
    config::DeviceBookRead read;
    if (!session.device_book_path().empty()) {
        read = config::ReadDeviceBook(session.device_book_path(), config::SecondsNow());
        if (!read.problem.empty()) {
            session.err() << ERROR_PREFIX << (read.readable ? "warning: " : "") << read.problem << '\n';
        }
    }
    const std::vector<std::size_t> named = FindRememberedByName(read.book, device);
    if (named.empty()) {
        session.err() << ERROR_PREFIX << "wake: \"" << EscapeForTerminal(device)
                      << "\" is neither a MAC address (six pairs of hexadecimal digits joined by colons or "
                         "dashes) nor the name of a remembered device (torvik-cli devices lists them)\n";
        return EXIT_NO_DEVICE;
    }
    if (named.size() > 1) {
        std::vector<config::RememberedDevice> candidates;
        for (const std::size_t index : named) {
            candidates.push_back(read.book.devices[index]);
        }
        session.err() << ERROR_PREFIX << "wake: " << named.size() << " remembered devices are named \""
                      << EscapeForTerminal(device) << "\"; give the MAC address of the one to wake:\n";
        PrintRememberedDevices(session.err(), candidates);
        return EXIT_USAGE;
    }
    const config::RememberedDevice& chosen = read.book.devices[named.front()];
    mac = chosen.mac;
    session.out() << EscapeForTerminal(chosen.name) << " is " << protocol::FormatMac(mac) << ", last seen "
                  << config::FormatUtcTime(chosen.last_seen) << " at " << EscapeForTerminal(chosen.ip_address)
                  << '\n';
    return EXIT_DONE;
}

int RunWake(Session& session, const std::string& device, unsigned wait_seconds) {
    protocol::MacAddress mac{};
    if (const int code = ResolveDevice(session, device, mac); code != EXIT_DONE) {
        return code;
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
        session.Scan();
        if (session.devices().Contains(mac)) {
            session.out() << protocol::FormatMac(mac) << " answers\n";
            return EXIT_DONE;
        }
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
        if (scan_took < MIN_SCAN_SPACING_MS) {
            waiting.Pause(static_cast<unsigned>(std::min(MIN_SCAN_SPACING_MS - scan_took, limit - waited)));
        }
    }
}

}  // namespace

Command AddWakeCommand(CLI::App& app) {
    struct Options {
        std::string device;
        unsigned wait_seconds = 0;
    };
    auto options = std::make_shared<Options>();
    CLI::App* wake = app.add_subcommand("wake", "Send Wake-on-LAN's magic packet for a device");
    wake->add_option(
            "DEVICE", options->device,
            "The device's MAC address, or its name as the device book remembers it (torvik-cli devices)")
        ->required();
    wake->add_option("--wait", options->wait_seconds, "Then scan until the device answers, at most S seconds")
        ->type_name("S")
        ->check(CLI::Range(1u, 86400u));
    wake->footer(EXAMPLES);

    return {wake,
            [options](Session& session) { return RunWake(session, options->device, options->wait_seconds); }};
}

}  // namespace torvik::cli
