// One ordered record of what the fakes were asked, shared by the fakes of one test so that the order of
// calls across ports (a read, then a pause, then a message box) can be checked. One line per call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvik::fakes {

class Journal {
  public:
    // Flood tests make hundreds of thousands of calls; they may switch the record off.
    bool recording = true;

    void Add(std::string line) {
        if (recording) {
            lines_.push_back(std::move(line));
        }
    }
    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines that begin with `prefix`, in order.
    std::vector<std::string> Matching(std::string_view prefix) const {
        std::vector<std::string> matching;
        for (const std::string& line : lines_) {
            if (line.starts_with(prefix)) {
                matching.push_back(line);
            }
        }
        return matching;
    }
    std::size_t Count(std::string_view prefix) const { return Matching(prefix).size(); }
    void Clear() { lines_.clear(); }

  private:
    std::vector<std::string> lines_;
};

}  // namespace torvik::fakes
