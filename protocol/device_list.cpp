#include "protocol/device_list.h"

#include <utility>

namespace torvik::protocol {

DeviceList::DeviceList(DeviceListView& view) : view_(&view) {}

// The window may already be gone when the list is destroyed, so the view is left alone here.
DeviceList::~DeviceList() = default;

const char* ReachedViaName(DeviceReach::Via via) {
    return via == DeviceReach::Via::Unicast ? "unicast" : "broadcast";
}

void DeviceList::AddDevice(DeviceInfoPtr record) {
    AddDevice(std::move(record), DeviceReach{});
}

void DeviceList::AddDevice(DeviceInfoPtr record, DeviceReach reach) {
    if (record != nullptr) {
        // The first record of a MAC is kept with all its fields; a later one is freed on return.
        const std::uint64_t key = MacKey(MacOf(*record));
        if (listed_macs_.insert(key).second) {
            view_->AppendDeviceName(record->name);
            records_.push_back(std::move(record));
            reaches_.push_back(reach);
        }
    }
    if (open_batches_ == 0) {
        view_->RepaintNow();
    }
}

void DeviceList::ClearDevices() {
    if (!records_.empty()) {
        view_->DeleteAllDeviceNames(records_.size());
    }
    records_.clear();
    reaches_.clear();
    listed_macs_.clear();
}

DeviceList::Batch DeviceList::BeginBatch(std::size_t expected_items) {
    return Batch(*this, expected_items);
}

DeviceList::Batch::Batch(DeviceList& list, std::size_t expected_items) : list_(list) {
    list_.records_.reserve(list_.records_.size() + expected_items);
    list_.reaches_.reserve(list_.reaches_.size() + expected_items);
    list_.listed_macs_.reserve(list_.listed_macs_.size() + expected_items);
    if (list_.open_batches_++ == 0) {
        list_.view_->BeginBatch(expected_items);
    }
}

DeviceList::Batch::~Batch() {
    if (--list_.open_batches_ == 0) {
        list_.view_->EndBatch();
        list_.view_->RepaintNow();
    }
}

DEVICE_INFO* DeviceList::RecordAt(long index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= records_.size()) {
        return nullptr;
    }
    return records_[static_cast<std::size_t>(index)].get();
}

bool DeviceList::ReplaceRecordAt(long index, DeviceInfoPtr record) {
    const DEVICE_INFO* listed = RecordAt(index);
    if (listed == nullptr || record == nullptr || MacOf(*listed) != MacOf(*record)) {
        return false;
    }
    records_[static_cast<std::size_t>(index)] = std::move(record);
    return true;
}

DeviceReach DeviceList::ReachAt(long index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= reaches_.size()) {
        return {};
    }
    return reaches_[static_cast<std::size_t>(index)];
}

bool DeviceList::Contains(const MacAddress& mac) const {
    return listed_macs_.contains(MacKey(mac));
}

}  // namespace torvik::protocol
