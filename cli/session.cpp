#include "cli/session.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "cli/device_selection.h"
#include "config/config.h"

namespace torvik::cli {

namespace {

// The code of a message made from `format` (a text with one "%d"), or nothing when `text` is not one.
std::optional<int> ErrorCodeIn(const std::string& text, std::string_view format) {
    const auto at = format.find("%d");
    const std::string_view before = format.substr(0, at);
    const std::string_view after = format.substr(at + 2);
    if (text.size() <= before.size() + after.size() || !text.starts_with(before) || !text.ends_with(after)) {
        return std::nullopt;
    }
    const std::string digits = text.substr(before.size(), text.size() - before.size() - after.size());
    int code = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return code;
}

}  // namespace

void PrintedMessages::ShowMessage(const std::string& text) {
    std::string line = text;
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    err_ << ERROR_PREFIX << line;
    for (const char* format : {net::MSG_NETWORK_FAILED, net::MSG_CLEANUP_FAILED}) {
        if (const auto code = ErrorCodeIn(text, format); code && sockets_ != nullptr) {
            if (const std::string words = sockets_->ErrorText(*code); !words.empty()) {
                err_ << ": " << words;
            }
        }
    }
    err_ << '\n';
    ++shown_;
}

Session::Session(CliEnvironment& environment)
    : environment_(environment),
      progress_(environment.sockets, environment.err),
      messages_(environment.err, &environment.sockets),
      ports_{environment.show_progress ? static_cast<net::SocketLayer&>(progress_) : environment.sockets,
             environment.waiting, environment.addresses, messages_} {}

int Session::UseReach(const ReachArguments& arguments) {
    config::LoadedReach loaded = config::LoadReach(
        {arguments.interfaces, arguments.targets, !arguments.no_config, config::ConfigFilePath()},
        environment_.addresses);
    if (!loaded.error.empty()) {
        environment_.err << ERROR_PREFIX << loaded.error << '\n';
        return EXIT_USAGE;
    }
    scan_options_ = std::move(loaded.options);
    scan_options_.listen_ms = std::uint64_t{arguments.wait_s} * 1000;
    progress_.ListenFor(arguments.wait_s);
    settings_file_ = std::move(loaded.settings_file);
    return EXIT_DONE;
}

bool Session::Scan(net::ScanReport* report) {
    // Every scan lists exactly its own devices, as the window's Search Device does.
    devices_.ClearDevices();
    net::ScanOptions options = scan_options_;
    options.report = report;
    searched_ = net::SearchDevices(ports_, broadcast_table_, devices_, options);
    return searched_;
}

net::DeviceDetails Session::Query(long index) {
    return net::QueryDevice(ports_, broadcast_table_, *devices_.RecordAt(index), devices_.ReachAt(index));
}

long Session::Select(const std::string& argument) {
    const DeviceSelection selection = SelectDevice(devices_, argument);
    if (selection.index < 0) {
        environment_.err << ERROR_PREFIX << selection.problem << '\n';
    }
    return selection.index;
}

}  // namespace torvik::cli
