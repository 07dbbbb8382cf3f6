// A pacer that holds nothing and notes each event the scenario tells it, so
// that a test can see which events come and in which order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "race_check/scenario/run_pacer.hpp"

namespace race_check {

class EventLogPacer final : public RunPacer {
public:
    // What `end` hands back, to be found in the run's observation.
    explicit EventLogPacer(PacingRecord record = {}) : record_(std::move(record)) {}

    void run_started(const std::string& root, std::shared_ptr<Timeline> timeline) override {
        note(timeline && !root.empty() ? "run started" : "run started without a sandbox");
    }
    std::shared_ptr<platform::ChildCallFilter> command_starting(ProductCommand command) override {
        static constexpr const char* words[] = {"listener", "send", "hook-check", "stop"};
        note(std::string("start ") + words[static_cast<int>(command)]);
        return nullptr;
    }
    void await_settled(Clock::duration limit, bool until_ready) override {
        note("settle");
        RunPacer::await_settled(limit, until_ready);
    }
    void session_known(const RunSession& session) override {
        note(session.listener_id != 0 && session.capture && !session.names.body.empty() ? "session known"
                                                                                        : "session incomplete");
    }
    void send_starting() override { note("send starting"); }
    void send_exited() override { note("send exited"); }
    void await_hook_start(Clock::time_point planned) override {
        note("hook-check due");
        RunPacer::await_hook_start(planned);
    }
    void hook_exited() override { note("hook-check exited"); }
    PacingRecord end() override {
        note("end");
        return record_;
    }

    std::vector<std::string> events() const {
        const std::lock_guard guard(lock_);
        return events_;
    }

private:
    void note(std::string event) {
        const std::lock_guard guard(lock_);
        events_.push_back(std::move(event));
    }

    mutable std::mutex lock_;
    std::vector<std::string> events_;
    PacingRecord record_;
};

}  // namespace race_check
