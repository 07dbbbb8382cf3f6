// Paces a run at the claimants' own calls (see race_check::CallHolds and
// CallHoldMachine): gives each product process its watch, the claimants'
// calls going to the machine, and moves the machine along with the run's
// events; a watchdog thaws a listener frozen for too long.
//
// The pacer keeps the watches (one per product process) until it is
// destroyed, after the product's processes have ended: it ends every hold
// first, so a watch's thread is never left waiting on it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/call_watch/call_watch.hpp"
#include "race_check/scenario/run_pacer.hpp"
#include "stress/pacing/call_hold_machine.hpp"
#include "stress/pacing/freeze_watchdog.hpp"
#include "stress/pacing/process_holder.hpp"

namespace stress {

// Makes a watch on one product process that passes `handler` the calls
// under `root` (a platform::CallWatch in a run).
using CallWatchMaker =
    std::function<std::shared_ptr<platform::ChildCallFilter>(const std::string& root, platform::CallHandler handler)>;

class CallHoldPacer final : public race_check::RunPacer {
public:
    CallHoldPacer(const race_check::CallHolds& holds, CallWatchMaker make_watch, ProcessHolder& holder);
    // Ends every hold, then every watch.
    ~CallHoldPacer() override;

    void run_started(const std::string& root, std::shared_ptr<race_check::Timeline> timeline) override;
    // A new watch for one product process, kept by the pacer: a claimant's
    // calls are recorded and may be held, send's and stop's go on at once.
    std::shared_ptr<platform::ChildCallFilter> command_starting(race_check::ProductCommand command) override;
    // With `until_ready`, the settle ends once the listener is ready for the message.
    void await_settled(Clock::duration limit, bool until_ready) override;
    void session_known(const race_check::RunSession& session) override;
    // Freezes the listener.
    void send_starting() override;
    // Waits until `planned`, then as CallHoldMachine::before_hook.
    void await_hook_start(Clock::time_point planned) override;
    race_check::PacingRecord end() override;

private:
    void end_holds();

    std::shared_ptr<CallHoldMachine> machine_;
    FreezeWatchdog watchdog_;
    CallWatchMaker make_watch_;
    std::string root_;
    std::mutex watches_lock_;  // send may start on a thread of its own
    std::vector<std::shared_ptr<platform::ChildCallFilter>> watches_;
};

}  // namespace stress
