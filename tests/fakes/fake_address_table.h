// The local IPv4 address table, as a test sets it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "net/ports.h"

namespace torvik::fakes {

class FakeAddressTable : public net::AddressTable {
  public:
    std::vector<net::Ipv4Interface> entries;
    bool fails = false;
    int reads = 0;

    // address and mask as host-order numbers, e.g. 0xC0A8010A for 192.168.1.10; named "if<row>" unless
    // a name is given.
    void Add(std::uint32_t address, std::uint32_t mask, bool broadcast = true, std::string name = {}) {
        if (name.empty()) {
            name = "if" + std::to_string(entries.size());
        }
        net::Ipv4Interface entry;
        entry.address = address;
        entry.mask = mask;
        entry.broadcast = broadcast;
        entry.name = std::move(name);
        entries.push_back(std::move(entry));
    }

    bool Read(std::vector<net::Ipv4Interface>& table) override {
        ++reads;
        if (fails) {
            return false;
        }
        table = entries;
        return true;
    }
};

}  // namespace torvik::fakes
