/*
 * Builds the IPv4 interface entries from two Windows queries. The address table comes first and
 * decides whether a read succeeds; the adapter query then fills in names, matched by interface
 * index, and its failure is ignored. Both queries let the system report the size it needs and try
 * again with a larger buffer, for a limited number of attempts.
 */
#include "platform/win32/address_table.h"

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

// The rows that lie wholly inside the buffer the table was written to, however many it claims.
std::size_t RowsHeld(const MIB_IPADDRTABLE& table, std::size_t buffer_bytes) {
    const std::size_t header = offsetof(MIB_IPADDRTABLE, table);
    // The check keeps the unsigned subtraction from wrapping. With a 4-byte header and 24-byte
    // rows, a 52-byte buffer has room for 2 rows, so a table claiming 3 yields 2.
    const std::size_t room = buffer_bytes < header ? 0 : (buffer_bytes - header) / sizeof(MIB_IPADDRROW);
    return table.dwNumEntries < room ? table.dwNumEntries : room;
}

net::Ipv4Interface InterfaceOf(const MIB_IPADDRROW& row) {
    net::Ipv4Interface entry;
    entry.address = ::ntohl(row.dwAddr);
    entry.mask = ::ntohl(row.dwMask);
    // Windows writes 1 here when the interface's broadcast address has every host bit set.
    entry.broadcast = row.dwBCastAddr != 0;
    entry.index = row.dwIndex;
    return entry;
}

std::string Utf8Of(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') {
        return {};
    }
    // The length -1 makes the count include the terminating null: "Wi-Fi" gives 6, cut to 5 below.
    // A count of 1 is an empty text, 0 a failure.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(bytes) - 1);
    return utf8;
}

// The adapters' friendly names ("Ethernet", "Wi-Fi"), by interface index. Without them the rows keep no
// name: choosing an interface by its address still works.
void NameInterfaces(std::vector<net::Ipv4Interface>& entries) {
    constexpr ULONG FLAGS = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<DWORD> buffer;
    for (int call = 1; call <= IP_ADDR_TABLE_ATTEMPTS; ++call) {
        buffer.assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
        auto* adapters = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data());
        const ULONG result = ::GetAdaptersAddresses(AF_INET, FLAGS, nullptr, adapters, &size);
        // The call has stored the size it needs in size, which the next round allocates.
        if (result == ERROR_BUFFER_OVERFLOW) {
            continue;
        }
        if (result != NO_ERROR) {
            return;
        }
        for (const IP_ADAPTER_ADDRESSES* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
            for (net::Ipv4Interface& entry : entries) {
                // The search goes on after a match, because several addresses can belong to one
                // adapter.
                if (entry.index == adapter->IfIndex) {
                    entry.name = Utf8Of(adapter->FriendlyName);
                }
            }
        }
        return;
    }
}

class IpHelperAddressTable final : public net::AddressTable {
  public:
    bool Read(std::vector<net::Ipv4Interface>& entries) override {
        if (!ReadIpv4Interfaces(&::GetIpAddrTable, entries)) {
            return false;
        }
        NameInterfaces(entries);
        return true;
    }
};

}  // namespace

// The first call passes no buffer and only learns the size. The table can grow between calls, so a
// buffer that has become too small is replaced and the fetch repeated. Entries are replaced only
// on success.
bool ReadIpv4Interfaces(const FetchIpAddrTable& fetch, std::vector<net::Ipv4Interface>& entries) {
    // DWORD elements keep the table's fields aligned.
    std::vector<DWORD> buffer;
    ULONG size = 0;
    for (int call = 1; call <= IP_ADDR_TABLE_ATTEMPTS; ++call) {
        // Kept apart because fetch may change size, while the row check needs the size the buffer
        // was made for.
        const std::size_t allocated = size;
        auto* table = allocated == 0 ? nullptr : reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data());
        const DWORD result = fetch(table, &size, FALSE);
        if (result == NO_ERROR) {
            std::vector<net::Ipv4Interface> read;
            // Success without a buffer means there are no rows, and the result is an empty list.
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
        // Rounds up to whole DWORDs: 10 bytes take 3 elements, never 2.
        buffer.assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    }
    return false;
}

net::AddressTable& SystemAddressTable() {
    static IpHelperAddressTable table;
    return table;
}

}  // namespace torvik::platform
