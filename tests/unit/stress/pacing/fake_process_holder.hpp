// A process holder that holds nothing: it notes each hold and release, and
// refuses every hold past the first `holds_granted`, so that the pacers can
// be driven without a product process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "stress/pacing/process_holder.hpp"

namespace stress {

class FakeProcessHolder final : public ProcessHolder {
public:
    static constexpr std::size_t every_hold = std::numeric_limits<std::size_t>::max();

    explicit FakeProcessHolder(std::size_t holds_granted = every_hold) : holds_granted_(holds_granted) {}

    platform::Status hold(std::uint32_t child_id) override {
        const std::lock_guard guard(lock_);
        if (holds_granted_ == 0) return platform::OsError{"kill", 3, "No such process"};
        --holds_granted_;
        steps_.push_back("hold " + std::to_string(child_id));
        changed_.notify_all();
        return platform::success();
    }
    platform::Status release(std::uint32_t child_id) override {
        const std::lock_guard guard(lock_);
        steps_.push_back("release " + std::to_string(child_id));
        changed_.notify_all();
        return platform::success();
    }

    // Every hold and release so far, in order: "hold 7", "release 7".
    std::vector<std::string> steps() const {
        const std::lock_guard guard(lock_);
        return steps_;
    }
    // Waits (at most a bound far past any test's need) until there are `count` steps.
    bool await_steps(std::size_t count) const {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return steps_.size() >= count; });
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::size_t holds_granted_;
    std::vector<std::string> steps_;
};

}  // namespace stress
