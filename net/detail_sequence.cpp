#include "net/detail_sequence.h"

#include <algorithm>

#include "protocol/wire.h"

namespace torvik::net {

DetailSequence::DetailSequence(const protocol::DEVICE_INFO& listed, const protocol::DeviceReach& reach,
                               QueryProgress* progress)
    : progress_(progress) {
    details_.record = protocol::CloneDeviceInfo(listed);
    details_.reach = reach;
}

void DetailSequence::Begin(std::uint64_t now) {
    details_.outcome.started = true;
    query_started_ = now;
}

std::optional<DetailSequence::Request> DetailSequence::Next(std::uint64_t now) {
    Request request;
    switch (step_) {
        case Step::BasicInfo:
            request.command = protocol::CMD_BASIC_INFO;
            break;
        case Step::NetworkInfo:
            request.command = protocol::CMD_NETWORK_INFO;
            break;
        case Step::EntryCount:
            request.command = protocol::CMD_ENTRY_COUNT;
            break;
        case Step::EntryPages:
            // A device that left two pages in a row unanswered is taken to answer no more of them, and
            // paging ends in time for the disk request to get its full wait.
            if (page_ < pages_ && unanswered_pages_in_a_row_ < QUERY_UNANSWERED_PAGE_LIMIT &&
                now - query_started_ < QUERY_PAGING_LIMIT_MS) {
                request.command = protocol::CMD_ENTRY_PAGE;
                request.page = page_;
                break;
            }
            step_ = Step::DiskInfo;
            [[fallthrough]];
        case Step::DiskInfo:
            request.command = protocol::CMD_DISK_INFO;
            break;
        case Step::Over:
            return std::nullopt;
    }
    ++details_.outcome.requests;
    awaiting_ = true;
    return request;
}

void DetailSequence::Answered(protocol::ReceivedBytes reply) {
    awaiting_ = false;
    protocol::DEVICE_INFO& record = *details_.record;
    switch (step_) {
        case Step::BasicInfo:
            protocol::DecodeBasicInfoReply(reply, record);
            break;
        case Step::NetworkInfo:
            protocol::DecodeNetworkInfoReply(reply, record);
            break;
        case Step::EntryCount:
            protocol::DecodeEntryCountReply(reply, record);
            break;
        case Step::EntryPages: {
            // A reply to another page than the one asked for answers nothing, but it is a reply: the
            // device still answers pages.
            unanswered_pages_in_a_row_ = 0;
            const protocol::EntryPage entry_page = protocol::DecodeEntryPageReply(reply);
            if (entry_page.page_index == page_) {
                protocol::AppendEntries(record, entry_page);
            } else {
                Record(protocol::CMD_ENTRY_PAGE, page_);
            }
            ++page_;
            return;
        }
        case Step::DiskInfo:
            details_.disks = protocol::DecodeDiskInfoReply(reply);
            details_.disks_answered = true;
            if (progress_ != nullptr) {
                progress_->DisksKnown(details_.disks);
            }
            break;
        case Step::Over:
            return;
    }
    StepOn();
}

void DetailSequence::Unanswered() {
    awaiting_ = false;
    switch (step_) {
        case Step::BasicInfo:
            Record(protocol::CMD_BASIC_INFO, 0);
            break;
        case Step::NetworkInfo:
            Record(protocol::CMD_NETWORK_INFO, 0);
            break;
        case Step::EntryCount:
            Record(protocol::CMD_ENTRY_COUNT, 0);
            break;
        case Step::EntryPages:
            Record(protocol::CMD_ENTRY_PAGE, page_);
            ++unanswered_pages_in_a_row_;
            ++page_;
            return;
        case Step::DiskInfo:
            Record(protocol::CMD_DISK_INFO, 0);
            break;
        case Step::Over:
            return;
    }
    StepOn();
}

void DetailSequence::Abandon() {
    if (step_ == Step::Over) {
        return;
    }
    if (awaiting_) {
        Unanswered();
    }
    if (step_ != Step::Over) {
        step_ = Step::Over;
        EndExchanges();
    }
}

void DetailSequence::StepOn() {
    protocol::DEVICE_INFO& record = *details_.record;
    switch (step_) {
        case Step::BasicInfo:
            step_ = Step::NetworkInfo;
            break;
        case Step::NetworkInfo:
            if (progress_ != nullptr) {
                progress_->RecordKnown(record);
            }
            step_ = Step::EntryCount;
            break;
        case Step::EntryCount:
            // Page numbers are asked for while a one-byte page_index can still carry them; a reply for any
            // later page could never be accepted.
            protocol::ResetEntryList(record);
            pages_ = record.entry_count == 0
                         ? 0
                         : std::min<unsigned>(record.entry_count / protocol::ENTRIES_PER_PAGE + 1,
                                              MAX_ENTRY_PAGES);
            page_ = 0;
            step_ = Step::EntryPages;
            break;
        case Step::EntryPages:
        case Step::DiskInfo:
            step_ = Step::Over;
            EndExchanges();
            break;
        case Step::Over:
            break;
    }
}

void DetailSequence::EndExchanges() {
    if (progress_ != nullptr) {
        progress_->ExchangesEnded();
    }
}

}  // namespace torvik::net
