// The hints drawn from a scan's report: each follows from the figures, none contradicts them, and each
// names the interface or option that helps.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/scan_hints.h"

namespace torvik::net {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

constexpr std::uint32_t LIMITED_BROADCAST = 0xFFFFFFFFu;
constexpr std::uint32_t MASK_24 = 0xFFFFFF00u;

Ipv4Interface Row(const std::string& name, std::uint32_t address, std::uint32_t mask = MASK_24,
                  bool broadcast = true) {
    return {address, mask, broadcast, name, 0};
}

// The lab's table: lo, h1-h3 and hr on the five slots, each sent; h5 and h6 beyond the fifth row. The
// devices are on h1's subnet: slot 0's request reaches them too, and slots 2-4 read nothing.
ScanReport LabReport() {
    ScanReport report;
    const Ipv4Interface rows[] = {Row("lo", 0x7F000001u, 0xFF000000u, false), Row("h1", 0xC6120101u),
                                  Row("h2", 0xC6120201u), Row("h3", 0xC6120301u),
                                  Row("hr", 0xC6120001u, 0xFFFFFFFCu)};
    for (std::size_t slot = 0; slot < INTERFACE_SLOTS; ++slot) {
        SlotReport& s = report.slots[slot];
        s.interface = rows[slot];
        s.destination = slot == 0 ? LIMITED_BROADCAST : (rows[slot].address | ~rows[slot].mask);
        s.sent = true;
    }
    report.slots[0].counts = {2, 2, 2, 0};
    report.slots[1].counts = {2, 2, 0, 2};
    report.not_probed = {{Row("h5", 0xC6120501u), NotProbedRow::Why::BeyondTheSlots},
                         {Row("h6", 0xC6120601u), NotProbedRow::Why::BeyondTheSlots}};
    report.listened_ms = 1000;
    return report;
}

// Nothing could be sent: the one hint says so with the system's words, and nothing that presumes a
// request left (no "only the limited broadcast went out", no firewall, no --target).
TEST(ScanHintsTest, AScanThatSentNothingSaysSoAndNothingElse) {
    ScanReport report;
    report.slots[0].destination = LIMITED_BROADCAST;
    report.slots[0].send_error = 101;
    report.slots[0].send_error_text = "Network is unreachable";
    const std::vector<std::string> hints = ScanHints(report, {});
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_THAT(hints[0],
                AllOf(HasSubstr("No request could be sent"),
                      HasSubstr("the limited broadcast 255.255.255.255: error 101: Network is unreachable"),
                      HasSubstr("nothing was searched")));

    const std::vector<std::string> with_file = ScanHints(report, {0, "/home/u/.config/torvik/config.json"});
    ASSERT_EQ(with_file.size(), 2u);
    EXPECT_THAT(with_file[0], HasSubstr("settings file /home/u/.config/torvik/config.json"));
}

// Devices were found, and still: rows beyond the fifth are named with the option that probes them.
TEST(ScanHintsTest, HintsAlsoWhenDevicesWereFound) {
    const std::vector<std::string> hints = ScanHints(LabReport(), {4, ""});
    EXPECT_THAT(hints, Contains(AllOf(HasSubstr("2 rows of the address table were not probed"),
                                      HasSubstr("h5 198.18.5.1/24 and h6 198.18.6.1/24"),
                                      HasSubstr("--interface h1 --interface h5 --interface h6 (slots 1-4"))));
    EXPECT_THAT(hints, Not(Contains(HasSubstr("--target ADDRESS"))));
    EXPECT_THAT(hints, Not(Contains(HasSubstr("--wait"))));
    EXPECT_THAT(hints, Not(Contains(HasSubstr("Only the limited broadcast"))));

    ScanReport busy = LabReport();
    for (std::size_t slot = 2; slot < INTERFACE_SLOTS; ++slot) {
        busy.slots[slot].counts = {1, 1, 1, 0};
    }
    EXPECT_THAT(
        ScanHints(busy, {6, ""}),
        Contains(AllOf(HasSubstr("h5 198.18.5.1/24 and h6 198.18.6.1/24"), Not(HasSubstr("--interface h")),
                       HasSubstr("name the four that matter with --interface"))));
}

// --interface replaces slots 1-4: the suggestion keeps what was chosen and adds what was not probed.
TEST(ScanHintsTest, TheSuggestedInterfacesKeepTheChosenOnes) {
    ScanReport report = LabReport();
    report.slots[2].interface.reset();
    report.slots[2].destination = 0;
    report.slots[3].interface.reset();
    report.slots[3].destination = 0;
    report.slots[4].interface.reset();
    report.slots[4].destination = 0;
    for (NotProbedRow& row : report.not_probed) {
        row.why = NotProbedRow::Why::NotChosen;
    }
    EXPECT_THAT(ScanHints(report, {1, ""}),
                Contains(AllOf(HasSubstr("(not among the chosen interfaces)"),
                               HasSubstr("--interface h1 --interface h5 --interface h6 (slots 1-4 probe"))));
}

TEST(ScanHintsTest, ASlotThatReadNothingAndASendThatFailedAreNamed) {
    ScanReport report = LabReport();
    report.slots[3].sent = false;
    report.slots[3].counts = {};
    report.slots[3].send_error = 101;
    report.slots[3].send_error_text = "Network is unreachable";
    const std::vector<std::string> hints = ScanHints(report, {2, ""});
    EXPECT_THAT(hints, Contains(HasSubstr("Nothing came back on slot 2 (h2 198.18.2.1/24)")));
    EXPECT_THAT(hints,
                Contains(AllOf(HasSubstr("slot 3 (h3 198.18.3.1/24) to 198.18.3.255 could not be sent"),
                               HasSubstr("error 101: Network is unreachable"))));
    EXPECT_THAT(hints, Not(Contains(HasSubstr("on slot 3"))));
}

// With only the limited broadcast out, the hint says so only where it did go out.
TEST(ScanHintsTest, TheLimitedBroadcastAloneIsSaidOnlyWhenItWentOut) {
    ScanReport report;
    report.slots[0].interface = Row("lo", 0x7F000001u, 0xFF000000u, false);
    report.slots[0].destination = LIMITED_BROADCAST;
    report.slots[0].sent = true;
    report.not_probed = {{Row("eth1", 0x0A000001u), NotProbedRow::Why::BeyondTheSlots}};
    const std::vector<std::string> sent = ScanHints(report, {0, ""});
    EXPECT_THAT(sent, Contains(AllOf(HasSubstr("Only the limited broadcast 255.255.255.255 went out"),
                                     HasSubstr("--interface eth1"))));
    EXPECT_THAT(sent, Contains(HasSubstr("Nothing at all came back")));
    EXPECT_THAT(sent, Contains(HasSubstr("--target ADDRESS")));
    EXPECT_THAT(sent, Contains(HasSubstr("listened 0.0 s for replies: a device that answers later is found "
                                         "with --wait 5")));

    report.slots[0].sent = false;
    report.slots[0].send_error = 1;
    report.targets.push_back({"10.0.9.5", 1, 1, 0, 0, "", {}});
    const std::vector<std::string> refused = ScanHints(report, {0, ""});
    EXPECT_THAT(refused, Not(Contains(HasSubstr("went out"))));
    EXPECT_THAT(refused,
                Contains(HasSubstr("The limited broadcast 255.255.255.255 (slot 0) could not be sent")));
    EXPECT_THAT(refused, Contains(HasSubstr("Target 10.0.9.5 did not answer")));
}

TEST(ScanHintsTest, InterfacesAreDescribedByNameAndPrefix) {
    EXPECT_EQ(DescribeInterface(Row("h1", 0xC6120101u)), "h1 198.18.1.1/24");
    EXPECT_EQ(DescribeInterface(Row("", 0x0A000001u, 0xFF00FF00u)), "10.0.0.1/255.0.255.0");
    EXPECT_EQ(DescribeInterface(Row("ppp0", 0x0A000001u, 0xFFFFFFFFu)), "ppp0 10.0.0.1/32");
    EXPECT_EQ(InterfaceArgument(Row("", 0x0A000001u)), "10.0.0.1");
    EXPECT_EQ(DescribeError(101, ""), "error 101");
}

}  // namespace
}  // namespace torvik::net
