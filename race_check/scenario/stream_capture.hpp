// The listener's output so far, shared by the scenario and the stream reader.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "product/contract.hpp"
#include "race_check/types/timeline.hpp"

namespace race_check {

// It holds at most `cap` bytes; a line that does not fit is not added and
// marks the capture overflowed, which the scenario reports.
class StreamCapture {
public:
    explicit StreamCapture(std::size_t cap = product::listener_output_cap) : cap_(cap) {}
    // False, and overflowed from then on, when the line does not fit.
    bool append_line(std::string_view line);
    void mark_overflowed();
    bool overflowed() const;
    bool contains(std::string_view text) const;
    std::size_t cap() const { return cap_; }
    std::string copy() const;
    // From now on each line's arrival is recorded in `timeline`, marked when
    // it holds `body` (when not empty).
    void record_lines(std::shared_ptr<Timeline> timeline, std::string body = {});

private:
    mutable std::mutex lock_;
    std::string text_;
    const std::size_t cap_;
    bool overflowed_ = false;
    std::shared_ptr<Timeline> timeline_;
    std::string watched_body_;
};

}  // namespace race_check
