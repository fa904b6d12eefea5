// The launchers: the selected device's web page, setup wizard and shares, handed to the shell.
#include <algorithm>
#include <cstdint>

#include "net/engine.h"

namespace torvik::net {
namespace {

// The record's ip_address when it is a well-formed dotted quad, else empty: the shell is never handed
// a URL whose host part the device could have filled with anything.
std::string CheckedAddress(const protocol::DEVICE_INFO& record) {
    const std::string address = protocol::FieldText(record.ip_address);
    std::uint32_t parsed = 0;
    // Only the success of the parse counts: `parsed` is dropped and the text is returned as the
    // record holds it.
    return ParseDottedQuad(address.c_str(), parsed) ? address : std::string();
}

std::string WebUrlOf(const std::string& address, std::uint16_t port, const char* path) {
    if (address.empty()) {
        return {};
    }
    std::string url("http://");
    url += address;
    // 80 is the default port of http, so the URL leaves it out.
    if (port != 80) {
        url += ':';
        url += std::to_string(port);
    }
    url += path;
    return url;
}

std::string SharesUrlOf(const std::string& address, SharesUrlForm form) {
    // Without this check the prefix alone would make a URL that is not empty, and Launch would
    // hand it to the shell with no host.
    if (address.empty()) {
        return {};
    }
    return form == SharesUrlForm::Smb ? "smb://" + address + "/" : "file://" + address;
}

// A device found by a request to its own address is opened where its reply came from; any other at the
// address it reports.
std::string AddressToOpen(const protocol::DeviceList& devices, long selection,
                          const protocol::DEVICE_INFO& record) {
    const protocol::DeviceReach reach = devices.ReachAt(selection);
    // The record's ip_address is not looked at here, so a malformed one does not stop the launch.
    if (reach.via == protocol::DeviceReach::Via::Unicast) {
        return FormatDottedQuad(reach.reply_from);
    }
    return CheckedAddress(record);
}

// The path shared by the three Open functions; `url_of` turns an address and a port into the URL.
// A selection without a record ends silently, one without a usable address after a message; both
// return `started` false with an empty `failure`.
template <typename UrlOf>
LaunchResult Launch(Shell& shell, MessageBoxes& messages, const protocol::DeviceList& devices, long selection,
                    UrlOf url_of, ShellVerb verb, int show_command) {
    const protocol::DEVICE_INFO* record = devices.RecordAt(selection);
    if (record == nullptr) {
        return {};
    }
    // The port is the record's even when the address is the one the reply came from.
    const std::string url = url_of(AddressToOpen(devices, selection, *record), record->http_port);
    if (url.empty()) {
        messages.ShowMessage(MSG_NO_VALID_ADDRESS);
        return {};
    }
    return shell.Launch(url, verb, show_command);
}

}  // namespace

// Built from the record alone, without the reach, so for a device found by unicast it can name
// another address than OpenDeviceSetting opens.
std::string DeviceSettingUrl(const protocol::DEVICE_INFO& record) {
    return WebUrlOf(CheckedAddress(record), record.http_port, "");
}

std::string SetupWizardUrl(const protocol::DEVICE_INFO& record) {
    return WebUrlOf(CheckedAddress(record), record.http_port, "/cgi-bin/wizard_setting.cgi");
}

std::string FileExplorerUrl(const protocol::DEVICE_INFO& record, SharesUrlForm form) {
    return SharesUrlOf(CheckedAddress(record), form);
}

// Empty when the selection has no record, and also when the address it would open is not a dotted
// quad.
std::string DeviceAddress(const protocol::DeviceList& devices, long selection) {
    const protocol::DEVICE_INFO* record = devices.RecordAt(selection);
    return record == nullptr ? std::string() : AddressToOpen(devices, selection, *record);
}

LaunchResult OpenDeviceSetting(Shell& shell, MessageBoxes& messages, const protocol::DeviceList& devices,
                               long selection) {
    return Launch(
        shell, messages, devices, selection,
        [](const std::string& address, std::uint16_t port) { return WebUrlOf(address, port, ""); },
        ShellVerb::Open, SHOW_COMMAND_HIDE);
}

LaunchResult OpenSetupWizard(Shell& shell, MessageBoxes& messages, const protocol::DeviceList& devices,
                             long selection) {
    return Launch(
        shell, messages, devices, selection,
        [](const std::string& address, std::uint16_t port) {
            // SetupWizardUrl spells out the same path; change both together.
            return WebUrlOf(address, port, "/cgi-bin/wizard_setting.cgi");
        },
        ShellVerb::Open, SHOW_COMMAND_HIDE);
}

LaunchResult OpenFileExplorer(Shell& shell, MessageBoxes& messages, const protocol::DeviceList& devices,
                              long selection) {
    const SharesUrlForm form = shell.SharesForm();
    return Launch(
        shell, messages, devices, selection,
        [form](const std::string& address, std::uint16_t) { return SharesUrlOf(address, form); },
        ShellVerb::Explore, SHOW_COMMAND_NORMAL);
}

}  // namespace torvik::net
