// The device list: owned DEVICE_INFO records in list order, mirrored item for item by a list view
// (the window's device list box; the command line keeps no mirror).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "protocol/device_info.h"

namespace torvik::protocol {

// What the device list tells the view that mirrors it.
class DeviceListView {
public:
    virtual ~DeviceListView() = default;
    // Appends an item with this text as the view's last item.
    virtual void AppendDeviceName(const char* name) = 0;
    // Deletes the view's item 0.
    virtual void DeleteFirstDeviceName() = 0;
    // Deletes every item; the view holds `count`. By default one first-item deletion each; a view that
    // can empty itself at once does so.
    virtual void DeleteAllDeviceNames(std::size_t count) {
        for (std::size_t item = 0; item < count; ++item) {
            DeleteFirstDeviceName();
        }
    }
    // Carries out the pending repaint of the window now, before returning.
    virtual void RepaintNow() = 0;
    // About `expected_items` items are to be appended in one burst: the view may stop drawing and reserve
    // room for them until EndBatch, after which the list asks for one repaint. By default nothing.
    virtual void BeginBatch(std::size_t /*expected_items*/) {}
    virtual void EndBatch() {}
};

// How a listed device was reached, kept beside its record (whose layout stays the device's): by a
// broadcast on its interface slot, or by a search request sent to its own address. `reply_from` is the
// source address (host order) of the reply that was taken; a unicast device is queried and opened there.
struct DeviceReach {
    enum class Via { Broadcast, Unicast };
    Via via = Via::Broadcast;
    std::uint32_t reply_from = 0;
};

// How a device was reached, as every front end names it ("reached_via"): "broadcast" or "unicast".
const char* ReachedViaName(DeviceReach::Via via);

class DeviceList {
public:
    // The records added while a batch is open reach the view as always, one item each and in the same
    // order, but the view is repainted once, when the outermost batch ends, instead of after every
    // AddDevice. Batches nest. Made by BeginBatch and closed when it goes:
    //     auto batch = devices.BeginBatch(replies.size());
    class Batch {
    public:
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        friend class DeviceList;
        Batch(DeviceList& list, std::size_t expected_items);
        DeviceList& list_;
    };

    explicit DeviceList(DeviceListView& view);
    ~DeviceList();  // frees every record; the view is not touched (it may be gone already)
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // Keeps the record unless a record with the same MAC is listed (then it is freed). Either way the
    // view repaints at once, unless a batch is open.
    void AddDevice(DeviceInfoPtr record);
    void AddDevice(DeviceInfoPtr record, DeviceReach reach);
    // Removes and frees every record; the view is emptied in one step.
    void ClearDevices();
    // Opens a batch for a burst of about `expected_items` AddDevice calls (room is reserved for them).
    [[nodiscard]] Batch BeginBatch(std::size_t expected_items);

    // Puts `record` in the place of the record at `index` when both have the same MAC (a queried copy of
    // the listed record); the view is not touched, the name being the same. False, and nothing changed,
    // otherwise.
    bool ReplaceRecordAt(long index, DeviceInfoPtr record);

    // The record at `index`, or null for an index outside the list (a negative one included).
    DEVICE_INFO* RecordAt(long index) const;
    // How the record at `index` was reached (a default reach for an index outside the list).
    DeviceReach ReachAt(long index) const;
    std::size_t Count() const { return records_.size(); }
    // True when a record with this MAC is listed.
    bool Contains(const MacAddress& mac) const;

private:
    DeviceListView* view_;
    std::vector<DeviceInfoPtr> records_;
    std::vector<DeviceReach> reaches_;  // one per record, in list order
    std::unordered_set<std::uint64_t> listed_macs_;  // the same MACs as records_, for a fast duplicate test
    int open_batches_ = 0;
};

}  // namespace torvik::protocol
