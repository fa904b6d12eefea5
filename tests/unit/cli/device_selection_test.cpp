// Which device a DEVICE argument names.
#include <string>

#include <gtest/gtest.h>

#include "cli/device_selection.h"
#include "tests/fakes/fake_device.h"
#include "tests/fakes/recording_views.h"

namespace torvik::cli {
namespace {

class DeviceSelectionTest : public testing::Test {
  protected:
    void SetUp() override {
        Add({0x00, 0x11, 0x22, 0x33, 0x44, 0x01}, "Home NAS");
        Add({0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}, "Office NAS");
        Add({0x00, 0x11, 0x22, 0x33, 0x44, 0x03}, "Twin");
        Add({0x00, 0x11, 0x22, 0x33, 0x44, 0x04}, "Twin");
        Add({0x00, 0x11, 0x22, 0x33, 0x44, 0x05}, "Caf\xe9");
        Add({0x00, 0x11, 0x22, 0x33, 0x44, 0x06}, "\x1b[31mred");
        Add({0x00, 0x11, 0x22, 0x33, 0x44, 0x07}, "42");
        Add({0x00, 0x11, 0x22, 0x33, 0x44, 0x08}, "Lab");
        Add({0x00, 0x11, 0x22, 0x33, 0x44, 0x09}, "LAB");
    }

    void Add(const protocol::MacAddress& mac, const std::string& name) {
        devices_.AddDevice(
            protocol::CreateDeviceFromSearchReply(fakes::SearchReplyBytes(mac, name, "10.0.0.1", 80), 0));
    }

    fakes::Journal journal_;
    fakes::RecordingDeviceListView list_box_{journal_};
    protocol::DeviceList devices_{list_box_};
};

TEST_F(DeviceSelectionTest, ChoosesByIndexThenMacThenName) {
    struct Case {
        std::string argument;
        long index;
    };
    const Case cases[] = {
        {"0", 0},
        {"6", 6},
        {"006", 6},
        {"00:11:22:aa:bb:cc", 1},
        {"00-11-22-AA-BB-CC", 1},
        {"00:11:22:Aa:bB:cC", 1},
        {"Office NAS", 1},
        {"Caf\xe9", 4},       // the bytes the device sends
        {"Caf\xc3\xa9", 4},   // as JSON and a UTF-8 terminal show them
        {"\x1b[31mred", 5},   // the bytes
        {"\\x1b[31mred", 5},  // as the terminal shows them escaped
        {"42", 6},            // beyond the list, so a name
        {"office nas", 1},    // any case, when no name is exactly it
        {"OFFICE NAS", 1},
        {"caf\xc3\xa9", 4},
        {"LAB", 8},  // the exact name first
        {"Lab", 7},
    };
    for (const Case& c : cases) {
        const DeviceSelection selection = SelectDevice(devices_, c.argument);
        EXPECT_EQ(selection.index, c.index) << c.argument;
        EXPECT_TRUE(selection.problem.empty()) << c.argument;
    }
}

TEST_F(DeviceSelectionTest, NamesNothingWithAReason) {
    const std::string arguments[] = {
        "",
        "9",  // beyond the list, and no device has that name
        "-1",
        "Office",
        "lab",                // "Lab" and "LAB" in another case
        "Twin",               // two devices share it
        "00:11:22:33:44:99",  // no such MAC
        "00:11-22:aa:bb:cc",  // mixed separators: not a MAC, and no such name
        "0011.22aa.bbcc",
        "00:11:22:aa:bb:cg",
        "99999999999999999999",  // no overflow into some index
    };
    for (const std::string& argument : arguments) {
        const DeviceSelection selection = SelectDevice(devices_, argument);
        EXPECT_EQ(selection.index, -1) << argument;
        EXPECT_FALSE(selection.problem.empty()) << argument;
    }
}

// A name that several devices share lists them, to be chosen by index or MAC.
TEST_F(DeviceSelectionTest, AnAmbiguousNameListsItsCandidates) {
    EXPECT_EQ(SelectDevice(devices_, "Twin").problem,
              "2 devices are named Twin:\n"
              "  2  00:11:22:33:44:03  10.0.0.1  Twin\n"
              "  3  00:11:22:33:44:04  10.0.0.1  Twin\n"
              "Choose one by its index or its MAC address.");
    EXPECT_EQ(SelectDevice(devices_, "lab").problem,
              "2 devices are named lab (in some case):\n"
              "  7  00:11:22:33:44:08  10.0.0.1  Lab\n"
              "  8  00:11:22:33:44:09  10.0.0.1  LAB\n"
              "Choose one by its index or its MAC address.");
}

}  // namespace
}  // namespace torvik::cli
