// The search-reply test, its decoding, the record built from it and its way into the device list.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "protocol/device_info.h"
#include "protocol/device_list.h"
#include "protocol/wire.h"

namespace {

using namespace torvik::protocol;

class CountingView : public DeviceListView {
  public:
    void AppendDeviceName(const char* name) override {
        FUZZ_CHECK(std::strlen(name) <= 32);
        ++items;
    }
    void DeleteFirstDeviceName() override { --items; }
    void RepaintNow() override {}
    long items = 0;
};

bool TextFieldTerminated(const char* field, std::size_t width) {
    return field[width - 1] == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const torvik::fuzz::ExactCopy input(data, size);
    const ReceivedBytes datagram = input.bytes();

    const bool expected =
        size >= 16 && data[0] == 0x1B && data[1] == 0x00 && std::memcmp(data + 12, "0101", 4) == 0;
    FUZZ_CHECK(IsSearchReply(datagram) == expected);

    const SearchReply reply = DecodeSearchReply(datagram);
    FUZZ_CHECK(reply.name.size() <= 32 && reply.name.find('\0') == std::string::npos);
    FUZZ_CHECK(reply.ip_address.size() <= 15 && reply.ip_address.find('\0') == std::string::npos);

    const std::uint8_t slot = size > 2 ? static_cast<std::uint8_t>(data[2] % 5) : 0;
    DeviceInfoPtr record = CreateDeviceFromSearchReply(datagram, slot);
    FUZZ_CHECK(TextFieldTerminated(record->name, sizeof record->name));
    FUZZ_CHECK(TextFieldTerminated(record->ip_address, sizeof record->ip_address));
    FUZZ_CHECK(TextFieldTerminated(record->signature, sizeof record->signature));
    FUZZ_CHECK(reply.name == record->name);
    FUZZ_CHECK(record->interface_slot == slot);
    FUZZ_CHECK(record->http_port == reply.http_port);
    FUZZ_CHECK(std::equal(reply.mac.begin(), reply.mac.end(), record->mac));
    FUZZ_CHECK(record->entries == nullptr);

    // A short reply decodes exactly as the same bytes followed by zeros would.
    const std::size_t padded_size = std::max<std::size_t>(size, DATAGRAM_BUFFER_SIZE);
    const auto padded = torvik::fuzz::ZeroPadded(datagram, padded_size);
    DeviceInfoPtr from_padded = CreateDeviceFromSearchReply({padded.get(), padded_size}, slot);
    FUZZ_CHECK(std::memcmp(record.get(), from_padded.get(), sizeof(DEVICE_INFO)) == 0);

    // The same device twice is listed once.
    CountingView view;
    {
        DeviceList devices(view);
        devices.AddDevice(std::move(record));
        devices.AddDevice(std::move(from_padded));
        FUZZ_CHECK(devices.Count() == 1 && view.items == 1);
        devices.ClearDevices();
        FUZZ_CHECK(devices.Count() == 0 && view.items == 0);
    }
    return 0;
}
