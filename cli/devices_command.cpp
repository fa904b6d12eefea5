// torvik-cli devices: the device book, the devices that searches found before, and forgetting one of them.
// It sends nothing.
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/device_selection.h"
#include "cli/device_text.h"
#include "cli/output.h"
#include "config/device_book.h"

namespace torvik::cli {
namespace {

// Shown as the footer of the subcommand's help. Its list of exit codes describes what
// ListRemembered and Forget return, so a change there has to be made here too.
constexpr char EXAMPLES[] = R"(Examples:
  torvik-cli devices                                 the devices searches found, most recently seen first
  torvik-cli devices --json                          the same as JSON, with first and last seen
  torvik-cli devices --forget 00:11:22:aa:bb:cc      remove a device from the book

Every search records the devices it found in the book; "remember": false in the configuration file turns
that off. Nothing is searched here.

Exit codes: 0 done, 1 no such device remembered, or the book cannot be read or written, 2 usage.)";

// Says that the book has no place on this system; false then.
bool HasPlace(Session& session) {
    if (!session.device_book_path().empty()) {
        return true;
    }
#ifdef _WIN32
    session.err() << ERROR_PREFIX << "devices: the device book has no place: LOCALAPPDATA is not set\n";
#else
    session.err() << ERROR_PREFIX
                  << "devices: the device book has no place: neither XDG_STATE_HOME nor HOME is set\n";
#endif
    return false;
}

// An empty book is a success and ends with EXIT_DONE; only a book without a place or one that
// cannot be read ends with EXIT_NO_DEVICE.
int ListRemembered(Session& session, bool as_json) {
    if (!HasPlace(session)) {
        return EXIT_NO_DEVICE;
    }
    const config::DeviceBookRead read =
        config::ReadDeviceBook(session.device_book_path(), config::SecondsNow());
    // A problem has two weights: with readable false it is the error that ends the command, with
    // readable true it is a warning and the list is still printed.
    if (!read.readable) {
        session.err() << ERROR_PREFIX << read.problem << '\n';
        return EXIT_NO_DEVICE;
    }
    if (!read.problem.empty()) {
        // Warnings go to err, so that out holds nothing but the JSON document under --json.
        session.err() << ERROR_PREFIX << "warning: " << read.problem << '\n';
    }
    if (as_json) {
        // Starts as an explicit array because a default-constructed JSON value is null: an empty
        // book then prints "devices": [] and not null.
        nlohmann::ordered_json devices = nlohmann::ordered_json::array();
        for (const config::RememberedDevice& device : read.book.devices) {
            devices.push_back(RememberedDeviceJson(device));
        }
        PrintJson(session.out(), {{"schema_version", JSON_SCHEMA_VERSION}, {"devices", std::move(devices)}});
    } else if (read.book.devices.empty()) {
        session.out() << "No device remembered.\n";
    } else {
        PrintRememberedDevices(session.out(), read.book.devices);
    }
    return EXIT_DONE;
}

int Forget(Session& session, const std::string& mac_text) {
    protocol::MacAddress mac{};
    // The address is checked before the place of the book, so a malformed one is a usage error
    // even on a system where the book has no place.
    if (!ParseMac(mac_text, mac)) {
        session.err()
            << ERROR_PREFIX << "devices --forget: \"" << EscapeForTerminal(mac_text)
            << "\" is not a MAC address (six pairs of hexadecimal digits joined by colons or dashes)\n";
        return EXIT_USAGE;
    }
    if (!HasPlace(session)) {
        return EXIT_NO_DEVICE;
    }
    const config::ForgetOutcome outcome =
        config::ForgetDevice(session.device_book_path(), mac, config::SecondsNow());
    // Forgotten and NotRemembered return from inside the switch; Failed leaves it and shares the
    // error exit below, where the problem is the whole message.
    switch (outcome.result) {
        case config::ForgetResult::Forgotten:
            // The device is out of the book even when a problem is reported, so this stays a
            // warning and the exit code is still EXIT_DONE.
            if (!outcome.problem.empty()) {
                session.err() << ERROR_PREFIX << "warning: " << outcome.problem << '\n';
            }
            // The name comes from the outcome, which carries the removed entry, and is escaped as
            // device text. The address is formatted from the parsed bytes, not repeated as typed.
            session.out() << "Forgot " << EscapeForTerminal(outcome.forgotten.name) << " ("
                          << protocol::FormatMac(mac) << ").\n";
            return EXIT_DONE;
        case config::ForgetResult::NotRemembered:
            if (!outcome.problem.empty()) {
                session.err() << ERROR_PREFIX << "warning: " << outcome.problem << '\n';
            }
            session.err() << ERROR_PREFIX << "No remembered device has the MAC address "
                          << protocol::FormatMac(mac) << ".\n";
            return EXIT_NO_DEVICE;
        case config::ForgetResult::Failed:
            break;
    }
    session.err() << ERROR_PREFIX << outcome.problem << '\n';
    return EXIT_NO_DEVICE;
}

}  // namespace

Command AddDevicesCommand(CLI::App& app) {
    struct Options {
        bool json = false;
        std::string forget;
    };
    // CLI11 keeps references to these fields and fills them while parsing, after this function has
    // returned. They therefore live on the heap, and the callback's copy of the pointer keeps them
    // alive until it runs.
    auto options = std::make_shared<Options>();
    CLI::App* devices = app.add_subcommand(
        "devices", "List the devices that searches found (the device book), or forget one");
    CLI::Option* json = devices->add_flag("--json", options->json, "Print them as JSON");
    CLI::Option* forget =
        devices
            ->add_option("--forget", options->forget, "Remove the device with this MAC address from the book")
            ->type_name("MAC")
            ->excludes(json);
    devices->footer(EXAMPLES);

    return {devices,
            [options, forget](Session& session) {
                // Goes by whether the option was given, not by its text: an empty --forget value
                // still reaches Forget instead of quietly listing the book.
                return forget->count() > 0 ? Forget(session, options->forget)
                                           : ListRemembered(session, options->json);
            },
            false};
}

}  // namespace torvik::cli
