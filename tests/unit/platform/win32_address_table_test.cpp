// The IPv4 address table: GetIpAddrTable's size-retry loop against a scripted stand-in, and the
// system's table of the test's own network namespace.
#include "platform/win32/address_table.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace torvik::platform {
namespace {

// What a vector held before a read.
net::Ipv4Interface EarlierRow() {
    net::Ipv4Interface row;
    row.address = 1;
    row.mask = 2;
    row.broadcast = true;
    return row;
}

struct Row {
    DWORD address;  // host order, as written here; the stand-in stores it in network order
    DWORD mask;
    DWORD broadcast;
};

// A GetIpAddrTable that answers from a script of results, notes every call, and writes `rows` when it
// answers NO_ERROR into a buffer that is large enough.
class ScriptedIpAddrTable {
  public:
    struct Call {
        bool had_buffer;
        ULONG size_given;
        BOOL order;
    };

    ScriptedIpAddrTable(std::vector<DWORD> results, std::vector<Row> rows, ULONG reported_size = 0)
        : results_(std::move(results)), rows_(std::move(rows)), reported_size_(reported_size) {}

    FetchIpAddrTable Function() {
        return [this](PMIB_IPADDRTABLE table, PULONG size, BOOL order) { return Answer(table, size, order); };
    }

    std::vector<Call> calls;

  private:
    DWORD Answer(PMIB_IPADDRTABLE table, PULONG size, BOOL order) {
        calls.push_back({table != nullptr, *size, order});
        const DWORD result = results_.at(calls.size() - 1);
        const ULONG needed = reported_size_ != 0 ? reported_size_ : NeededSize();
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            *size = needed;
        } else if (result == NO_ERROR) {
            EXPECT_NE(table, nullptr);
            EXPECT_GE(*size, NeededSize());
            table->dwNumEntries = static_cast<DWORD>(rows_.size());
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                MIB_IPADDRROW row{};
                row.dwAddr = htonl(rows_[i].address);
                row.dwMask = htonl(rows_[i].mask);
                row.dwBCastAddr = rows_[i].broadcast;
                row.dwIndex = static_cast<DWORD>(i + 1);
                std::memcpy(reinterpret_cast<char*>(table->table) + i * sizeof row, &row, sizeof row);
            }
        }
        return result;
    }

    ULONG NeededSize() const {
        return static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) + rows_.size() * sizeof(MIB_IPADDRROW));
    }

    std::vector<DWORD> results_;
    std::vector<Row> rows_;
    ULONG reported_size_;
};

constexpr DWORD TOO_SMALL = ERROR_INSUFFICIENT_BUFFER;

const std::vector<Row> TWO_ROWS = {
    {0xC0A8010A, 0xFFFFFF00, 1},  // 192.168.1.10/24, broadcast
    {0x7F000001, 0xFF000000, 0},  // 127.0.0.1/8, no broadcast field
};

TEST(Win32AddressTableTest, StartsWithoutBufferThenRetriesWithTheReportedSizeUnsorted) {
    ScriptedIpAddrTable fetch({TOO_SMALL, NO_ERROR}, TWO_ROWS);
    std::vector<net::Ipv4Interface> entries;
    ASSERT_TRUE(ReadIpv4Interfaces(fetch.Function(), entries));

    ASSERT_EQ(fetch.calls.size(), 2u);
    EXPECT_FALSE(fetch.calls[0].had_buffer);
    EXPECT_EQ(fetch.calls[0].size_given, 0u);
    EXPECT_TRUE(fetch.calls[1].had_buffer);
    EXPECT_EQ(fetch.calls[1].size_given, offsetof(MIB_IPADDRTABLE, table) + 2 * sizeof(MIB_IPADDRROW));
    for (const auto& call : fetch.calls) {
        EXPECT_EQ(call.order, FALSE);
    }

    // In the table's own order, host byte order, the broadcast flag from a non-zero broadcast field.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address, 0xC0A8010Au);
    EXPECT_EQ(entries[0].mask, 0xFFFFFF00u);
    EXPECT_TRUE(entries[0].broadcast);
    EXPECT_EQ(entries[1].address, 0x7F000001u);
    EXPECT_EQ(entries[1].mask, 0xFF000000u);
    EXPECT_FALSE(entries[1].broadcast);
}

TEST(Win32AddressTableTest, AtMostFiveCallsAndOnlyTooSmallIsRetried) {
    struct Case {
        const char* name;
        std::vector<DWORD> results;
        bool read;
        std::size_t calls;
    };
    const Case cases[] = {
        {"success on the fifth call", {TOO_SMALL, TOO_SMALL, TOO_SMALL, TOO_SMALL, NO_ERROR}, true, 5},
        {"still too small on the fifth call",
         {TOO_SMALL, TOO_SMALL, TOO_SMALL, TOO_SMALL, TOO_SMALL},
         false,
         5},
        {"another error on the first call", {ERROR_NOT_SUPPORTED}, false, 1},
        {"another error after a retry", {TOO_SMALL, TOO_SMALL, ERROR_INVALID_PARAMETER}, false, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScriptedIpAddrTable fetch(test.results, TWO_ROWS);
        std::vector<net::Ipv4Interface> entries = {EarlierRow()};
        EXPECT_EQ(ReadIpv4Interfaces(fetch.Function(), entries), test.read);
        EXPECT_EQ(fetch.calls.size(), test.calls);
        EXPECT_EQ(entries.size(), test.read ? 2u : 1u) << "a failed read leaves the entries as they were";
    }
}

TEST(Win32AddressTableTest, TablesWithoutRowsReadAsNoEntries) {
    ScriptedIpAddrTable empty({TOO_SMALL, NO_ERROR}, {});
    std::vector<net::Ipv4Interface> entries = {EarlierRow()};
    ASSERT_TRUE(ReadIpv4Interfaces(empty.Function(), entries));
    EXPECT_TRUE(entries.empty());

    // Success on the first call, when no buffer was given yet: there is nothing to read.
    const FetchIpAddrTable at_once = [](PMIB_IPADDRTABLE, PULONG, BOOL) -> DWORD { return NO_ERROR; };
    entries = {EarlierRow()};
    ASSERT_TRUE(ReadIpv4Interfaces(at_once, entries));
    EXPECT_TRUE(entries.empty());
}

TEST(Win32AddressTableTest, ReadsNoRowBeyondTheBufferWhateverTheCountClaims) {
    // A table that reports a size for one row but then claims three: only the row the buffer holds is read.
    const ULONG one_row = static_cast<ULONG>(offsetof(MIB_IPADDRTABLE, table) + sizeof(MIB_IPADDRROW));
    FetchIpAddrTable lying = [&](PMIB_IPADDRTABLE table, PULONG size, BOOL) -> DWORD {
        if (table == nullptr) {
            *size = one_row;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        table->dwNumEntries = 3;
        table->table[0] = MIB_IPADDRROW{};
        table->table[0].dwAddr = htonl(0x0A000001);
        table->table[0].dwMask = htonl(0xFF000000);
        return NO_ERROR;
    };
    std::vector<net::Ipv4Interface> entries;
    ASSERT_TRUE(ReadIpv4Interfaces(lying, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].address, 0x0A000001u);
}

// wine-run gives the test a network namespace of its own with only loopback; on Windows there is at
// least loopback as well.
TEST(Win32AddressTableTest, SystemTableListsLoopback) {
    std::vector<net::Ipv4Interface> entries;
    ASSERT_TRUE(SystemAddressTable().Read(entries));
    bool loopback = false;
    for (const auto& entry : entries) {
        loopback = loopback || (entry.address == 0x7F000001u && entry.mask == 0xFF000000u);
    }
    EXPECT_TRUE(loopback);
}

}  // namespace
}  // namespace torvik::platform
