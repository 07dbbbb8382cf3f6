/*
 * Passes the run's events on to a machine that the watch handlers and the watchdog thread share
 * with the pacer. run_started has to come before command_starting, because each watch is made for
 * the root stored there. Both end and the destructor go through end_holds.
 */
#include "stress/pacing/call_hold_pacer.hpp"

#include <thread>

namespace stress {

using race_check::ProductCommand;

CallHoldPacer::CallHoldPacer(const race_check::CallHolds& holds, CallWatchMaker make_watch, ProcessHolder& holder)
    : machine_(std::make_shared<CallHoldMachine>(holds, holder)), make_watch_(std::move(make_watch)) {}

CallHoldPacer::~CallHoldPacer() {
    end_holds();
    const std::lock_guard guard(watches_lock_);
    watches_.clear();
}

void CallHoldPacer::run_started(const std::string& root, std::shared_ptr<race_check::Timeline> timeline) {
    root_ = root;
    machine_->start(root, std::move(timeline));
}

std::shared_ptr<platform::ChildCallFilter> CallHoldPacer::command_starting(ProductCommand command) {
    // Stays in place for a command without a claimant, whose calls then never reach the machine.
    platform::CallHandler handler = [](const platform::WatchedCall&) {};
    if (const auto claimant = race_check::claimant_of(command)) {
        handler = [machine = machine_, claimant = *claimant](const platform::WatchedCall& call) {
            machine->on_call(claimant, call);
        };
    }
    auto watch = make_watch_(root_, std::move(handler));
    const std::lock_guard guard(watches_lock_);
    watches_.push_back(watch);
    return watch;
}

void CallHoldPacer::await_settled(Clock::duration limit, bool until_ready) {
    if (until_ready) {
        machine_->await_ready(limit);
    } else {
        RunPacer::await_settled(limit, until_ready);
    }
}

void CallHoldPacer::session_known(const race_check::RunSession& session) { machine_->session_known(session); }

void CallHoldPacer::send_starting() {
    // Comes before the freeze, so a thread that cannot start fails the check before this freeze is
    // made.
    watchdog_.start(machine_);
    machine_->freeze_for_send();
}

void CallHoldPacer::await_hook_start(Clock::time_point planned) {
    race_check::sleep_until_passed(planned);
    machine_->before_hook();
}

race_check::PacingRecord CallHoldPacer::end() {
    end_holds();
    return machine_->record();
}

void CallHoldPacer::end_holds() {
    // The watchdog's loop runs until the machine has ended, so joining it first could wait
    // forever.
    machine_->end();
    watchdog_.join();
}

}  // namespace stress
