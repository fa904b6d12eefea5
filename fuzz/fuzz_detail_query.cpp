// A whole detail query fed by a fuzzed socket. The input is a setup byte pair (interface slot, failure
// switches) and then the datagrams the socket receives, each as: one byte whose low 3 bits are the
// empty reads before it, a 16-bit little-endian length (up to 2047, so datagrams longer than the receive
// buffer occur), and that many bytes. The fake clock advances with every wait and jumps past the query's
// wait limit once the input is used up, so every run ends quickly.
#include <cstring>
#include <span>
#include <string>

#include "fuzz/fuzz_input.h"
#include "net/details_view.h"
#include "net/engine.h"
#include "net/ports.h"
#include "protocol/device_info.h"
#include "protocol/device_list.h"
#include "protocol/wire.h"

namespace {

using namespace torvik;
using net::SocketHandle;

constexpr SocketHandle kQuerySocket = 7;

// The datagrams of the input, in order, with the empty reads between them.
class DatagramStream {
  public:
    explicit DatagramStream(std::span<const std::uint8_t> input) : input_(input) {}

    // True when the next read delivers a datagram rather than an empty read.
    bool DatagramWaiting() {
        Parse();
        return has_current_ && empties_ == 0;
    }
    bool Exhausted() {
        Parse();
        return !has_current_;
    }

    long Receive(std::uint8_t* buffer, std::size_t capacity) {
        Parse();
        if (!has_current_) {
            return -1;
        }
        if (empties_ > 0) {
            --empties_;
            return -1;
        }
        has_current_ = false;
        if (current_.size() > capacity) {
            return -1;  // too long for the buffer: discarded, as the platform does
        }
        if (!current_.empty()) {
            std::memcpy(buffer, current_.data(), current_.size());
        }
        return static_cast<long>(current_.size());
    }

  private:
    std::uint8_t ByteAt(std::size_t position) const {
        return position < input_.size() ? input_[position] : 0;
    }

    void Parse() {
        if (has_current_ || position_ >= input_.size()) {
            return;
        }
        const std::uint8_t control = ByteAt(position_);
        const std::size_t length = (ByteAt(position_ + 1) | (ByteAt(position_ + 2) << 8)) & 0x7FF;
        position_ = std::min(position_ + 3, input_.size());
        const std::size_t taken = std::min(length, input_.size() - position_);
        current_ = input_.subspan(position_, taken);
        position_ += taken;
        empties_ = control & 0x07;
        has_current_ = true;
    }

    std::span<const std::uint8_t> input_;
    std::size_t position_ = 0;
    std::span<const std::uint8_t> current_;
    int empties_ = 0;
    bool has_current_ = false;
};

struct Failures {
    bool start = false;
    bool open = false;
    bool broadcast = false;
    bool release = false;
};

class FuzzedSockets : public net::SocketLayer {
  public:
    FuzzedSockets(DatagramStream& stream, Failures failures) : stream_(stream), failures_(failures) {}

    int Start() override {
        if (failures_.start) {
            return 10091;
        }
        ++started_;
        return 0;
    }
    bool Release() override {
        FUZZ_CHECK(started_ > 0);
        --started_;
        return !failures_.release;
    }
    SocketHandle OpenUdp() override {
        FUZZ_CHECK(started_ > 0);
        if (failures_.open) {
            return net::INVALID_SOCKET_HANDLE;
        }
        FUZZ_CHECK(!open_);
        open_ = true;
        return kQuerySocket;
    }
    SocketHandle OpenTcp() override { return net::INVALID_SOCKET_HANDLE; }
    bool SetNonBlocking(SocketHandle socket) override { return socket == kQuerySocket; }
    bool AllowBroadcast(SocketHandle socket) override {
        FUZZ_CHECK(socket == kQuerySocket && open_);
        return !failures_.broadcast;
    }
    bool EnlargeReceiveBuffer(SocketHandle, int) override { return true; }
    bool BindAndListen(SocketHandle, std::uint16_t, int) override { return false; }
    bool SendTo(SocketHandle socket, const std::uint8_t* data, std::size_t length, std::uint32_t,
                std::uint16_t port) override {
        FUZZ_CHECK(socket == kQuerySocket && open_);
        FUZZ_CHECK(port == protocol::PROTOCOL_PORT);
        FUZZ_CHECK(length == protocol::MSG_HEADER_SIZE ||
                   (length == protocol::MSG_HEADER_SIZE + 1 && data[0] == protocol::CMD_ENTRY_PAGE));
        if (data[0] == protocol::CMD_ENTRY_PAGE) {
            ++page_requests;
        }
        return true;
    }
    long Receive(SocketHandle socket, std::uint8_t* buffer, std::size_t capacity, std::uint32_t&) override {
        FUZZ_CHECK(socket == kQuerySocket && open_);
        FUZZ_CHECK(capacity <= protocol::DATAGRAM_BUFFER_SIZE);
        return stream_.Receive(buffer, capacity);
    }
    void Close(SocketHandle socket) override {
        FUZZ_CHECK(socket == kQuerySocket && open_);
        open_ = false;
    }
    int LastError() override { return 10055; }
    std::string ErrorText(int) override { return "fuzzed"; }

    // Every socket closed and the layer released as often as it was started.
    bool AllReleased() const { return !open_ && started_ == 0; }

    unsigned page_requests = 0;

  private:
    DatagramStream& stream_;
    Failures failures_;
    int started_ = 0;
    bool open_ = false;
};

class FakeClock : public net::Waiting {
  public:
    explicit FakeClock(DatagramStream& stream) : stream_(stream) {}

    void Pause(unsigned milliseconds) override { now_ += milliseconds; }
    bool WaitAnyReadable(std::span<const SocketHandle>, unsigned milliseconds) override {
        if (stream_.DatagramWaiting()) {
            now_ += 1;
            return true;
        }
        now_ += stream_.Exhausted() ? net::QUERY_WAIT_LIMIT_MS : milliseconds;
        return false;
    }
    std::uint64_t NowMilliseconds() override { return now_; }

  private:
    DatagramStream& stream_;
    std::uint64_t now_ = 1'000'000;
};

class NoAddresses : public net::AddressTable {
  public:
    bool Read(std::vector<net::Ipv4Interface>&) override { return false; }
};

class CountingMessages : public net::MessageBoxes {
  public:
    void ShowMessage(const std::string& text) override {
        FUZZ_CHECK(!text.empty());
        ++shown;
    }
    int shown = 0;
};

// The pane and the disk table, checked as a list view would be used.
class CheckedDetails : public net::DetailsView {
  public:
    void SetPaneText(net::PaneField, const std::string& text) override {
        FUZZ_CHECK(text.size() <= 64 && text.find('\0') == std::string::npos);
    }
    int DiskRowCount() override { return rows_; }
    void DeleteDiskRow(int row) override {
        FUZZ_CHECK(row == rows_ - 1);  // from the last row to the first
        --rows_;
    }
    void InsertDiskRow(int row, const std::string& first_column) override {
        FUZZ_CHECK(row == rows_ && first_column.size() <= 36);
        ++rows_;
        FUZZ_CHECK(rows_ <= 14);  // at most 14 whole entries fit in one datagram
    }
    void SetDiskCell(int row, int column, const std::string& text) override {
        FUZZ_CHECK(row >= 0 && row < rows_ && column >= 1 && column <= 4);
        FUZZ_CHECK(text.size() <= 16);
    }
    void ActivateLauncher(net::Launcher) override {}

  private:
    int rows_ = 0;
};

class NoListBox : public protocol::DeviceListView {
  public:
    void AppendDeviceName(const char*) override {}
    void DeleteFirstDeviceName() override {}
    void RepaintNow() override {}
};

protocol::DeviceInfoPtr SearchedDevice(std::uint8_t slot) {
    protocol::DeviceInfoPtr record = protocol::CreateDeviceInfo();
    const std::uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(record->mac, mac, sizeof mac);
    std::strcpy(record->name, "fuzzed");
    std::strcpy(record->ip_address, "198.18.0.10");
    record->http_port = 80;
    record->interface_slot = slot;
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::ExactCopy input(data, size);
    const std::span<const std::uint8_t> bytes = input.bytes();
    const std::uint8_t slot = size > 0 ? static_cast<std::uint8_t>(bytes[0] % net::INTERFACE_SLOTS) : 0;
    // Failures are switched on only by a marked second byte, so most inputs reach the exchanges.
    const std::uint8_t switches = size > 1 ? bytes[1] : 0;
    Failures failures;
    if ((switches & 0xF0) == 0xF0) {
        failures = {(switches & 1) != 0, (switches & 2) != 0, (switches & 4) != 0, (switches & 8) != 0};
    }

    DatagramStream stream(bytes.subspan(std::min<std::size_t>(size, 2)));
    FuzzedSockets sockets(stream, failures);
    FakeClock clock(stream);
    NoAddresses addresses;
    CountingMessages messages;
    const net::NetPorts ports{sockets, clock, addresses, messages};
    const net::BroadcastTable broadcast_table = {0xC0A801FF, 0, 0xC612FFFF, 0xFFFFFFFF, 0x0A0000FF};

    NoListBox list_box;
    protocol::DeviceList devices(list_box);
    devices.AddDevice(SearchedDevice(slot));
    CheckedDetails details;

    // An index outside the list changes nothing.
    net::QueryDeviceDetails(ports, broadcast_table, devices, 1, details);
    FUZZ_CHECK(messages.shown == 0 && sockets.AllReleased());

    // The same device twice: the second query starts from what the first one stored.
    for (int run = 0; run < 2; ++run) {
        sockets.page_requests = 0;
        net::QueryDeviceDetails(ports, broadcast_table, devices, 0, details);
        FUZZ_CHECK(sockets.AllReleased());
        const protocol::DEVICE_INFO* record = devices.RecordAt(0);
        FUZZ_CHECK(record->interface_slot == slot);
        FUZZ_CHECK(std::memcmp(record->name, "fuzzed", 7) == 0);
        if (record->entries != nullptr) {
            // Only accepted pages are stored, at most 28 blocks each, and only pages a byte can carry.
            FUZZ_CHECK(sockets.page_requests <= net::MAX_ENTRY_PAGES);
            FUZZ_CHECK(record->entries->size() <= 28u * sockets.page_requests);
        }
        if (!failures.start && !failures.open) {
            FUZZ_CHECK(record->entries != nullptr);
        }
    }
    return 0;
}
