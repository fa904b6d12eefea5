// Internal to net/: what the scan and the query share.
#pragma once

#include <cstdint>
#include <string>

#include "net/engine.h"

namespace torvik::net {

// `text` with its "%d" replaced by `code` in decimal; the rest, trailing newline included, unchanged.
std::string WithErrorCode(const char* text, int code);

// Where a slot's requests go, host order. Slot 0 is the limited broadcast whatever its table entry;
// slots 1-4 send to their entry taken through its dotted text, so an entry of 0 sends to 0.0.0.0.
// A slot outside 0-4 cannot come from a scan; it gets the limited broadcast, which reaches the device
// on whichever interface it is.
std::uint32_t DestinationForSlot(int slot, const BroadcastTable& broadcast_table);

}  // namespace torvik::net
