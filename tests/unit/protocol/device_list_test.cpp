/*
 * Runs a DeviceList against a view that logs each call, then compares the log and the kept records
 * with what is expected. MakeDevice builds owned records that pass into AddDevice, and RecordAt
 * gives back plain pointers to the ones the list kept. Several tests clear the log midway, so that
 * they compare only the calls of the step under test. The view has to outlive every add, clear and
 * batch, but not the destruction of the list.
 */
#include "protocol/device_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace torvik::protocol {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records what the list tells the list box, in order.
class RecordingView : public DeviceListView {
  public:
    // The name is copied into the log, so entries stay readable after the record has been freed.
    void AppendDeviceName(const char* name) override { calls.push_back(std::string("append ") + name); }
    void DeleteFirstDeviceName() override { calls.push_back("delete 0"); }
    void DeleteAllDeviceNames(std::size_t count) override {
        calls.push_back("delete all " + std::to_string(count));
    }
    void RepaintNow() override { calls.push_back("repaint"); }
    void BeginBatch(std::size_t expected_items) override {
        calls.push_back("begin " + std::to_string(expected_items));
    }
    void EndBatch() override { calls.push_back("end"); }

    std::vector<std::string> calls;
};

DeviceInfoPtr MakeDevice(const MacAddress& mac, const char* name, std::uint8_t slot = 0,
                         const char* ip_address = "192.168.1.20") {
    DeviceInfoPtr record = CreateDeviceInfo();
    std::memcpy(record->mac, mac.data(), mac.size());
    // The record starts out all zero and at most size - 1 bytes are copied, so the last byte
    // remains a terminator even for a name that is too long.
    std::strncpy(record->name, name, sizeof record->name - 1);
    std::strncpy(record->ip_address, ip_address, sizeof record->ip_address - 1);
    record->interface_slot = slot;
    return record;
}

const MacAddress kMacA = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const MacAddress kMacB = {0x00, 0x11, 0x22, 0x33, 0x44, 0x56};

TEST(DeviceList, SameMacKeepsTheFirstRecordAndStillRepaints) {
    RecordingView view;
    DeviceList devices(view);
    devices.AddDevice(MakeDevice(kMacA, "first", 0, "10.0.0.1"));
    devices.AddDevice(MakeDevice(kMacA, "second", 2, "10.0.0.2"));

    ASSERT_EQ(devices.Count(), 1u);
    const DEVICE_INFO* kept = devices.RecordAt(0);
    EXPECT_STREQ(kept->name, "first");
    EXPECT_STREQ(kept->ip_address, "10.0.0.1");
    EXPECT_EQ(kept->interface_slot, 0);
    // The refused duplicate adds no name, yet its repaint still comes: one append, two repaints.
    EXPECT_THAT(view.calls, ElementsAre("append first", "repaint", "repaint"));
}

TEST(DeviceList, DistinctMacsAreDistinctDevicesWhateverTheirNames) {
    RecordingView view;
    DeviceList devices(view);
    devices.AddDevice(MakeDevice(kMacA, "NAS"));
    devices.AddDevice(MakeDevice(kMacB, "NAS"));  // differs only in the last byte
    // This MAC differs from kMacA only in its first byte, and the empty name still gets its own
    // item, logged as "append " with nothing after it.
    devices.AddDevice(MakeDevice({0x80, 0x11, 0x22, 0x33, 0x44, 0x55}, ""));

    EXPECT_EQ(devices.Count(), 3u);
    EXPECT_THAT(view.calls,
                ElementsAre("append NAS", "repaint", "append NAS", "repaint", "append ", "repaint"));
    EXPECT_TRUE(devices.Contains(kMacB));
    EXPECT_FALSE(devices.Contains({0x00, 0x11, 0x22, 0x33, 0x44, 0x57}));
    EXPECT_THAT(MacOf(*devices.RecordAt(1)), ElementsAre(0x00, 0x11, 0x22, 0x33, 0x44, 0x56));
}

TEST(DeviceList, RecordAtYieldsNothingOutsideTheList) {
    RecordingView view;
    DeviceList devices(view);
    EXPECT_EQ(devices.RecordAt(0), nullptr);
    devices.AddDevice(MakeDevice(kMacA, "a"));
    devices.AddDevice(MakeDevice(kMacB, "b"));
    // A negative index must yield null and not wrap round to a huge unsigned one.
    EXPECT_EQ(devices.RecordAt(-1), nullptr);
    EXPECT_EQ(devices.RecordAt(2), nullptr);
    EXPECT_STREQ(devices.RecordAt(1)->name, "b");
}

TEST(DeviceList, ClearEmptiesTheViewInOneStepAndFreesEntryLists) {
    RecordingView view;
    DeviceList devices(view);
    devices.AddDevice(MakeDevice(kMacA, "queried"));
    devices.AddDevice(MakeDevice(kMacB, "never queried"));
    // This pointer is valid only as long as the list keeps the record; after ClearDevices it must
    // not be used.
    DEVICE_INFO* queried = devices.RecordAt(0);
    // Only the first record gets an entry list, so clearing has to cope with both a filled list
    // and a null one.
    ResetEntryList(*queried);
    EntryPage page;
    page.entries.resize(3);
    AppendEntries(*queried, page);
    view.calls.clear();

    devices.ClearDevices();  // leaks of records or blocks show under the address sanitizer
    EXPECT_EQ(devices.Count(), 0u);
    EXPECT_EQ(devices.RecordAt(0), nullptr);
    EXPECT_FALSE(devices.Contains(kMacA));
    // Both names go in a single call that carries the count, not in two "delete 0" calls, and no
    // repaint is requested.
    EXPECT_THAT(view.calls, ElementsAre("delete all 2"));

    // The next search starts again at index 0, and a MAC cleared away is new again.
    view.calls.clear();
    devices.AddDevice(MakeDevice(kMacB, "again"));
    EXPECT_STREQ(devices.RecordAt(0)->name, "again");
    EXPECT_THAT(view.calls, ElementsAre("append again", "repaint"));
}

// A scan hands its replies over in one burst: the list box gets every item, in order and without the
// duplicates, as ever, but is repainted once, when the outermost batch ends.
TEST(DeviceList, ABatchAddsAsEverAndRepaintsOnceWhenTheOutermostBatchEnds) {
    RecordingView view;
    DeviceList devices(view);
    devices.AddDevice(MakeDevice(kMacA, "before"));
    view.calls.clear();
    {
        // The batch lasts as long as the returned object, so it has to be kept in a named
        // variable; an unnamed one would end the batch at once.
        auto batch = devices.BeginBatch(3);
        devices.AddDevice(MakeDevice(kMacB, "b"));
        devices.AddDevice(MakeDevice(kMacA, "again"));  // refused: kMacA is listed
        {
            auto inner = devices.BeginBatch(1);
            devices.AddDevice(MakeDevice({0x80, 0x11, 0x22, 0x33, 0x44, 0x55}, "c"));
        }
        // The inner batch has already ended here, yet it logged neither "begin 1" nor "end": only
        // the outermost one reaches the view. The 3 is merely an expected number, as two names
        // were appended.
        EXPECT_THAT(view.calls, ElementsAre("begin 3", "append b", "append c"));
    }
    // The end of the batch reaches the view before the repaint.
    EXPECT_THAT(view.calls, ElementsAre("begin 3", "append b", "append c", "end", "repaint"));
    ASSERT_EQ(devices.Count(), 3u);
    EXPECT_STREQ(devices.RecordAt(0)->name, "before");
    EXPECT_STREQ(devices.RecordAt(2)->name, "c");

    view.calls.clear();
    { auto empty = devices.BeginBatch(0); }
    devices.AddDevice(MakeDevice({0x80, 0x11, 0x22, 0x33, 0x44, 0x56}, "d"));
    // A batch without additions still ends with a repaint, and the following add repaints at once
    // again, so no batch has been left open.
    EXPECT_THAT(view.calls, ElementsAre("begin 0", "end", "repaint", "append d", "repaint"));
}

TEST(DeviceList, ClearOnAnEmptyListChangesNothing) {
    RecordingView view;
    DeviceList devices(view);
    devices.ClearDevices();
    EXPECT_EQ(devices.Count(), 0u);
    // With no records there is no "delete all 0" call either.
    EXPECT_THAT(view.calls, IsEmpty());
}

TEST(DeviceList, DestructionFreesRecordsWithoutTouchingTheView) {
    // The view goes first, as the window's controls do; touching it afterwards would be a use after free.
    auto view = std::make_unique<RecordingView>();
    auto devices = std::make_unique<DeviceList>(*view);
    devices->AddDevice(MakeDevice(kMacA, "a"));
    // Gives one record an entry list, filled with two blocks below, so that destruction has nested
    // memory to free as well as a record without a list.
    ResetEntryList(*devices->RecordAt(0));
    EntryPage page;
    page.entries.resize(2);
    AppendEntries(*devices->RecordAt(0), page);
    devices->AddDevice(MakeDevice(kMacB, "b"));
    view.reset();
    devices.reset();
}

}  // namespace
}  // namespace torvik::protocol
