// An unbounded channel with many senders and one receiver; the receiver can
// wait for the next value without a limit or until a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace runner {

template <class T>
class Channel {
public:
    void send(T value) {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(value));
        }
        ready_.notify_one();
    }

    T receive() {
        std::unique_lock guard(lock_);
        ready_.wait(guard, [&] { return !queue_.empty(); });
        return pop();
    }

    // The next value, or nothing when the deadline passes first.
    std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock guard(lock_);
        if (!ready_.wait_until(guard, deadline, [&] { return !queue_.empty(); })) return std::nullopt;
        return pop();
    }

private:
    T pop() {
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<T> queue_;
};

// Senders share the channel; the run loop keeps it open for as long as any
// worker may still send.
template <class T>
using Sender = std::shared_ptr<Channel<T>>;

}  // namespace runner
