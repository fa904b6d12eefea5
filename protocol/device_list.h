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
    // Carries out the pending repaint of the window now, before returning.
    virtual void RepaintNow() = 0;
};

// How a listed device was reached, kept beside its record (whose layout stays the device's): by a
// broadcast on its interface slot, or by a search request sent to its own address. `reply_from` is the
// source address (host order) of the reply that was taken; a unicast device is queried and opened there.
struct DeviceReach {
    enum class Via { Broadcast, Unicast };
    Via via = Via::Broadcast;
    std::uint32_t reply_from = 0;
};

class DeviceList {
public:
    explicit DeviceList(DeviceListView& view);
    ~DeviceList();  // frees every record; the view is not touched (it may be gone already)
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // Keeps the record unless a record with the same MAC is listed (then it is freed). Either way the
    // view repaints at once.
    void AddDevice(DeviceInfoPtr record);
    void AddDevice(DeviceInfoPtr record, DeviceReach reach);
    // Removes and frees every record, deleting the view's first item once per record.
    void ClearDevices();

    // The record at `index`, or null for an index outside the list (a negative one included).
    DEVICE_INFO* RecordAt(long index) const;
    // How the record at `index` was reached (a default reach for an index outside the list).
    DeviceReach ReachAt(long index) const;
    std::size_t Count() const { return records_.size(); }
    // True when a record with this MAC is listed.
    bool Contains(const MacAddress& mac) const;

private:
    static std::uint64_t KeyOf(const MacAddress& mac);

    DeviceListView* view_;
    std::vector<DeviceInfoPtr> records_;
    std::vector<DeviceReach> reaches_;  // one per record, in list order
    std::unordered_set<std::uint64_t> listed_macs_;  // the same MACs as records_, for a fast duplicate test
};

}  // namespace torvik::protocol
