// Paces a run at the claimants' own file-system calls (see CallHolds): the
// listener is held still while send puts the message in; from its release
// at send's exit each claimant's watched calls are recorded, and the
// schedule's held call waits at its entry until the other claimant has done
// its part, or the hold's bound has passed.
//
// The pacer is made before the listener starts (its watch comes from here)
// and keeps the watches (one per product process) until it is destroyed,
// after the product's processes have ended: it ends every hold first, so a
// watch's thread is never left waiting on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/call_watch.hpp"
#include "race_check/call_trace.hpp"
#include "race_check/listener_hold.hpp"
#include "race_check/product_invocation.hpp"
#include "race_check/run_pacer.hpp"
#include "race_check/stream_capture.hpp"
#include "race_check/timeline.hpp"
#include "runner/failure/threads.hpp"

namespace race_check {

// Makes a watch on one product process that passes `handler` the calls under
// `root` (a platform::CallWatch; given by the program that watches calls, so
// that the check alone links nothing of the kind).
using CallWatchMaker =
    std::function<std::shared_ptr<platform::ChildCallFilter>(const std::string& root, platform::CallHandler handler)>;

class CallHoldPacer final : public RunPacer {
public:
    CallHoldPacer(const CallHolds& holds, const std::string& root, std::shared_ptr<Timeline> timeline,
                  CallWatchMaker make_watch);
    CallHoldPacer(const CallHoldPacer&) = delete;
    CallHoldPacer& operator=(const CallHoldPacer&) = delete;
    // Ends every hold, then every watch.
    ~CallHoldPacer() override;

    // A new watch for one product process, kept by the pacer: a claimant's
    // calls are recorded and may be held, send's and stop's go on at once.
    std::shared_ptr<platform::ChildCallFilter> watch(ProductCommand command);

    // The session is known: the listener with this child id, the run's names
    // (masked in the calls' identities) and the capture where its line with
    // the body shows.
    void session_known(std::uint32_t listener_id, const RunNames& names, std::shared_ptr<const StreamCapture> capture);

    // Waits at most `limit` until the listener is ready for the message: it
    // has written its info.json and made a watched call elsewhere since (it
    // looks for messages).
    void settle(Clock::duration limit);

    // Holds the listener still.
    void send_starting() override;
    // Waits until `planned`, lets the listener go and waits (within the
    // bound) until it is held at its call, or, with no listener hold, until
    // its claim has ended.
    Clock::time_point hook_start(Clock::time_point planned) override;
    Clock::duration finish() override;

    // The calls seen so far and how the holds went.
    CallTrace trace() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::mutex watches_lock_;      // send may start on a thread of its own
    runner::JoinHandle watchdog_;  // lets go of a listener held still for too long
    bool watchdog_started_ = false;
    CallWatchMaker make_watch_;
    std::vector<std::shared_ptr<platform::ChildCallFilter>> watches_;
};

}  // namespace race_check
