// Internal to net/: the requests of one detail query and what each reply does to its value, as a machine
// that a driver asks for the next request and tells what came of it. QueryDevice drives one at a time,
// exchange after exchange; QueryDevices drives many side by side. Neither sends or waits in here.
#pragma once

#include <cstdint>
#include <optional>

#include "net/engine.h"

namespace torvik::net {

class DetailSequence {
  public:
    struct Request {
        std::uint16_t command = 0;
        unsigned page = 0;  // for CMD_ENTRY_PAGE
    };

    // The value starts as a copy of `listed`, which is never touched, reached as `reach` says. `progress` may
    // be null.
    DetailSequence(const protocol::DEVICE_INFO& listed, const protocol::DeviceReach& reach,
                   QueryProgress* progress);

    // The query's socket is open: its requests may go out from `now` on (the paging is bounded from here).
    void Begin(std::uint64_t now);
    // The request to send next, counted as sent; nothing once every exchange is over (the progress has then
    // been told). `now` ends the paging once the query has run QUERY_PAGING_LIMIT_MS.
    std::optional<Request> Next(std::uint64_t now);
    // What came of the request Next gave last: the datagram that answers its command, or nothing (no reply
    // within the bounds, or the request could not be sent).
    void Answered(protocol::ReceivedBytes reply);
    void Unanswered();
    // Ends the query before its time: the request in flight goes unanswered and no other is asked for.
    void Abandon();

    bool Over() const { return step_ == Step::Over; }
    DeviceDetails& details() { return details_; }

  private:
    enum class Step { BasicInfo, NetworkInfo, EntryCount, EntryPages, DiskInfo, Over };

    void Record(std::uint16_t command, unsigned page) {
        details_.outcome.unanswered.push_back({command, page});
    }
    // Past the exchange just ended, to the step that follows it.
    void StepOn();
    void EndExchanges();

    DeviceDetails details_;
    QueryProgress* progress_;
    Step step_ = Step::BasicInfo;
    bool awaiting_ = false;  // Next gave a request whose outcome is not known yet
    std::uint64_t query_started_ = 0;
    unsigned pages_ = 0;
    unsigned page_ = 0;
    int unanswered_pages_in_a_row_ = 0;
};

}  // namespace torvik::net
