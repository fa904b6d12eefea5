#include "platform/win32/address_table.h"

#include <cstddef>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

// The rows that lie wholly inside the buffer the table was written to, however many it claims.
std::size_t RowsHeld(const MIB_IPADDRTABLE& table, std::size_t buffer_bytes) {
    const std::size_t header = offsetof(MIB_IPADDRTABLE, table);
    const std::size_t room = buffer_bytes < header ? 0 : (buffer_bytes - header) / sizeof(MIB_IPADDRROW);
    return table.dwNumEntries < room ? table.dwNumEntries : room;
}

net::Ipv4Interface InterfaceOf(const MIB_IPADDRROW& row) {
    net::Ipv4Interface entry;
    entry.address = ::ntohl(row.dwAddr);
    entry.mask = ::ntohl(row.dwMask);
    // Windows writes 1 here when the interface's broadcast address has every host bit set.
    entry.broadcast = row.dwBCastAddr != 0;
    return entry;
}

class IpHelperAddressTable final : public net::AddressTable {
  public:
    bool Read(std::vector<net::Ipv4Interface>& entries) override {
        return ReadIpv4Interfaces(&::GetIpAddrTable, entries);
    }
};

}  // namespace

bool ReadIpv4Interfaces(const FetchIpAddrTable& fetch, std::vector<net::Ipv4Interface>& entries) {
    // DWORD elements keep the table's fields aligned.
    std::vector<DWORD> buffer;
    ULONG size = 0;
    for (int call = 1; call <= IP_ADDR_TABLE_ATTEMPTS; ++call) {
        const std::size_t allocated = size;
        auto* table = allocated == 0 ? nullptr : reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data());
        const DWORD result = fetch(table, &size, FALSE);
        if (result == NO_ERROR) {
            std::vector<net::Ipv4Interface> read;
            if (table != nullptr) {
                const std::size_t rows = RowsHeld(*table, allocated);
                for (std::size_t i = 0; i < rows; ++i) {
                    read.push_back(InterfaceOf(table->table[i]));
                }
            }
            entries = std::move(read);
            return true;
        }
        if (result != ERROR_INSUFFICIENT_BUFFER) {
            return false;
        }
        buffer.assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    }
    return false;
}

net::AddressTable& SystemAddressTable() {
    static IpHelperAddressTable table;
    return table;
}

}  // namespace torvik::platform
