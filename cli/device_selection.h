// Which listed device a DEVICE argument names.
#pragma once

#include <string>

#include "protocol/device_list.h"

namespace torvik::cli {

struct DeviceSelection {
    long index = -1;      // the record's list index, -1 when none was chosen
    std::string problem;  // why none was chosen
};

// DEVICE is, in this order of precedence: a list index (decimal, counted from 0); a MAC address, six
// pairs of hexadecimal digits joined by colons or dashes, any case; or a device's name, as the device
// sends it, as it is shown in JSON or as it is shown in the terminal: the exact name first, else the name
// in any case (of the letters A-Z). A name that several devices share chooses none of them, and the
// problem lists them (index, MAC and address) to choose from.
DeviceSelection SelectDevice(const protocol::DeviceList& devices, const std::string& argument);

// Parses "00:11:22:33:44:55" or "00-11-22-33-44-55" in any case (one kind of separator throughout).
bool ParseMac(const std::string& text, protocol::MacAddress& mac);

}  // namespace torvik::cli
