/*
 * Keeps the listener's output as whole lines behind one mutex, since a reader appends while the
 * scenario searches and copies.
 */
#include "race_check/scenario/stream_capture.hpp"

namespace race_check {

bool StreamCapture::append_line(std::string_view line) {
    std::lock_guard guard(lock_);
    // The 1 is the newline: with a cap of 10 and 4 bytes held, a line of 5 fits and one of 6 does
    // not.
    if (overflowed_ || text_.size() + line.size() + 1 > cap_) {
        overflowed_ = true;
        return false;
    }
    text_.append(line);
    text_ += '\n';
    if (timeline_) {
        // An empty body would be found in every line, so it is ruled out first.
        const bool body = !watched_body_.empty() && line.find(watched_body_) != std::string_view::npos;
        timeline_->record(TimelineEventKind::ListenerLine, body);
    }
    return true;
}

void StreamCapture::record_lines(std::shared_ptr<Timeline> timeline, std::string body) {
    std::lock_guard guard(lock_);
    timeline_ = std::move(timeline);
    watched_body_ = std::move(body);
}

void StreamCapture::mark_overflowed() {
    std::lock_guard guard(lock_);
    overflowed_ = true;
}

bool StreamCapture::overflowed() const {
    std::lock_guard guard(lock_);
    return overflowed_;
}

bool StreamCapture::contains(std::string_view text) const {
    std::lock_guard guard(lock_);
    return text_.find(text) != std::string::npos;
}

std::string StreamCapture::copy() const {
    std::lock_guard guard(lock_);
    return text_;
}

}  // namespace race_check
