#include "stress/plan/call_exploration.hpp"

#include <algorithm>
#include <set>
#include <variant>

#include "stress/plan/seeded_draw.hpp"

namespace stress {

namespace {

using race_check::CallHolds;
using race_check::CallRef;
using std::chrono::microseconds;

// A hold lasts at most this many times the longer claimant's learned
// duration, and at least the floor: far below any time-out a product may
// have, far above the jitter of a loaded machine.
constexpr int bound_factor = 4;
constexpr microseconds bound_floor{50'000};
constexpr microseconds bound_ceiling{5'000'000};

std::optional<microseconds> body_line_at(const RunRecord& record) {
    if (!record.observation.timeline) return std::nullopt;
    for (const auto& event : record.observation.timeline->events()) {
        if (event.kind == race_check::TimelineEventKind::ListenerLine && event.body) return event.at;
    }
    return std::nullopt;
}

microseconds in_microseconds(race_check::RaceObservation::Elapsed elapsed) {
    return std::chrono::duration_cast<microseconds>(elapsed);
}

race_check::PacingPlan held_at(const CallHolds& holds) {
    race_check::PacingPlan pacing;
    pacing.call_holds = holds;
    return pacing;
}

// Where a hold before a call comes in the one-hold enumeration. A window
// closes with the call that marks the message taken: a write-class call
// marks, a lock that excludes only guards the mark (unless it is the mark),
// and a claimant held inside a lock makes the other wait for it.
enum class TryFirst { Write, Lock, Other };

TryFirst try_first(const race_check::ObservedCall& call) {
    if (!race_check::may_mark(call)) return TryFirst::Other;
    const auto& identity = call.ref.identity;
    return identity.starts_with("flock ") || identity.starts_with("fcntl ") ? TryFirst::Lock : TryFirst::Write;
}

bool listener_first(const CallHolds& holds) {
    return std::holds_alternative<race_check::ListenerFirstRecording>(race_check::call_hold_run(holds));
}
bool hook_first(const CallHolds& holds) {
    return std::holds_alternative<race_check::HookFirstRecording>(race_check::call_hold_run(holds));
}

// Whether a one-hold schedule's hold fired: its claimant came to the named call.
bool hold_fired(const CallHolds& holds, const race_check::CallHoldOutcome& outcome) {
    const auto run = race_check::call_hold_run(holds);
    const bool hook_held =
        std::holds_alternative<race_check::HookHeldAt>(run) || std::holds_alternative<race_check::BothHeldAt>(run);
    return hook_held ? outcome.hook_reached : outcome.listener_reached;
}

}  // namespace

std::vector<race_check::ObservedCall> claim_calls(const RunRecord& record) {
    if (!record.observation.calls) return {};
    const auto& listener = record.observation.calls->listener;
    const auto line = body_line_at(record);
    if (!line) return listener;
    std::vector<race_check::ObservedCall> calls;
    std::set<std::string> made;
    for (const auto& call : listener) {
        // A claimant may print before it marks: past its line, its calls are
        // still the claim's until one it made already (its loop going round).
        if (call.at > *line && made.contains(call.ref.identity)) break;
        made.insert(call.ref.identity);
        calls.push_back(call);
    }
    return calls;
}

std::optional<RunSchedule> CallExplorer::schedule_for(std::uint64_t index) {
    std::unique_lock guard(lock_);
    // A run waits for the recordings under way rather than record again:
    // the holds need both. The runs that waited take their schedules in the
    // order of their numbers, so that the numbers follow the enumeration.
    const auto listener_to_record = [&] { return !listener_calls_ && listener_recordings_ == 0; };
    const auto hook_to_record = [&] { return !hook_calls_ && hook_recordings_ == 0; };
    waiting_.insert(index);
    learned_.wait(guard, [&] {
        return *waiting_.begin() == index &&
               ((listener_calls_ && hook_calls_) || listener_to_record() || hook_to_record());
    });
    waiting_.erase(index);
    learned_.notify_all();
    if (unseen()) return std::nullopt;
    CallHolds holds;
    if (!listener_calls_ || !hook_calls_) {
        // A recording run of a claim not recorded yet, the listener's first.
        const bool hook_runs_first = !listener_to_record();
        ++(hook_runs_first ? hook_recordings_ : listener_recordings_);
        if (hook_runs_first) holds.listener = CallRef::before_any();
        holds.bound = first_hold_bound;
    } else if (!retry_.empty()) {
        holds = one_hold(retry_.back());
        retry_.pop_back();
    } else if (next_place_ < order_.size()) {
        holds = one_hold(order_[next_place_++]);
    } else {
        holds = two_holds(index);
    }
    return RunSchedule{seed_, index, Strategy::CallHold, held_at(holds)};
}

void CallExplorer::learn(const RunRecord& record) {
    const std::lock_guard guard(lock_);
    const auto& holds = record.schedule.pacing.call_holds;
    if (holds && listener_first(*holds) && listener_recordings_ > 0) --listener_recordings_;
    if (holds && hook_first(*holds) && hook_recordings_ > 0) --hook_recordings_;
    learned_.notify_all();
    const auto& seen = record.observation;
    if (!holds) return;
    const auto place = place_of(*holds);
    const bool unheld = seen.hold_failed;
    if (!seen.calls || !is_judged(record.run_class) || (unheld && !place)) {
        // Not judged, or a recording whose listener could not be held: that schedule runs once more.
        if (place && !retried_[*place]) {
            retried_[*place] = true;
            retry_.push_back(*place);
        }
        return;
    }
    if (!listener_calls_ || !hook_calls_) {
        record_claim(record);
        return;
    }
    if (!place || ran_[*place]) return;
    if (unheld || !hold_fired(*holds, seen.calls->outcome)) {
        // Its call did not come before the claim ended, or the listener
        // could not be held: once more, then it is unreached.
        if (++missed_[*place] == 1) retry_.push_back(*place);
        return;
    }
    ran_[*place] = true;
    if (is_violation(record.run_class)) violated_[*place] = true;
}

void CallExplorer::record_claim(const RunRecord& record) {
    const auto& holds = *record.schedule.pacing.call_holds;
    const auto& seen = record.observation;
    if (listener_first(holds) && !listener_calls_) {
        // A claim with no watched call at all is recorded too: it is one this program cannot see.
        const auto line = body_line_at(record);
        if (line && seen.send_exited) {
            listener_calls_ = claim_calls(record);
            listener_claim_ = *line - in_microseconds(*seen.send_exited);
        }
    } else if (hook_first(holds) && !hook_calls_ && seen.hook_started && seen.hook_exited) {
        hook_calls_ = seen.calls->hook;
        hook_run_ = in_microseconds(*seen.hook_exited - *seen.hook_started);
    }
    if (!listener_calls_ || !hook_calls_) return;
    listener_unseen_ = !race_check::claim_seen(*listener_calls_);
    hook_unseen_ = !race_check::claim_seen(*hook_calls_);
    const auto total = listener_calls_->size() + hook_calls_->size();
    ran_.assign(total, false);
    violated_.assign(total, false);
    retried_.assign(total, false);
    missed_.assign(total, 0);
    // A claim the calls cannot show is not enumerated: no hold at a call can test it.
    if (unseen()) return;
    // The calls that may close a window first (those that write before the
    // locks that guard them), the listener's before hook-check's; then the
    // others in the order they came.
    for (const TryFirst rank : {TryFirst::Write, TryFirst::Lock, TryFirst::Other}) {
        for (std::size_t place = 0; place < total; ++place) {
            const auto& call = place < listener_calls_->size() ? (*listener_calls_)[place]
                                                               : (*hook_calls_)[place - listener_calls_->size()];
            if (try_first(call) == rank) order_.push_back(place);
        }
    }
}

std::optional<std::size_t> CallExplorer::place_of(const CallHolds& holds) const {
    for (std::size_t place = 0; place < ran_.size(); ++place) {
        if (one_hold(place) == holds) return place;
    }
    return std::nullopt;
}

bool CallExplorer::unseen() const { return listener_unseen_ || hook_unseen_; }

ExplorationProgress CallExplorer::progress() const {
    const std::lock_guard guard(lock_);
    ExplorationProgress progress;
    progress.listener_calls = listener_calls_ ? listener_calls_->size() : 0;
    progress.hook_calls = hook_calls_ ? hook_calls_->size() : 0;
    progress.one_hold_total = ran_.size();
    progress.one_hold_judged = static_cast<std::uint64_t>(std::count(ran_.begin(), ran_.end(), true));
    progress.one_hold_violated = static_cast<std::uint64_t>(std::count(violated_.begin(), violated_.end(), true));
    for (std::size_t place = 0; place < ran_.size(); ++place) {
        if (!ran_[place] && missed_[place] >= 2) ++progress.one_hold_unreached;
    }
    progress.listener_unseen = listener_unseen_;
    progress.hook_unseen = hook_unseen_;
    return progress;
}

// Needs both recordings. For a hook-check call the listener is also stopped before its first call,
// so that hook-check gets to its own call first.
CallHolds CallExplorer::one_hold(std::size_t place) const {
    CallHolds holds;
    holds.bound = bound();
    if (place < listener_calls_->size()) {
        holds.listener = (*listener_calls_)[place].ref;
    } else {
        holds.listener = CallRef::before_any();
        holds.hook = (*hook_calls_)[place - listener_calls_->size()].ref;
    }
    return holds;
}

// The two draws use separate stream numbers, 1 and 2, so the calls are picked independently; the
// same seed and index give the same pair for the same recordings.
CallHolds CallExplorer::two_holds(std::uint64_t index) const {
    CallHolds holds;
    holds.bound = bound();
    const auto k = seeded_draw(seed_, index, 1) % listener_calls_->size();
    const auto j = seeded_draw(seed_, index, 2) % hook_calls_->size();
    holds.listener = (*listener_calls_)[k].ref;
    holds.hook = (*hook_calls_)[j].ref;
    return holds;
}

microseconds CallExplorer::bound() const {
    // A longest claim of 100 ms gives 4 * 100 + 50 = 450 ms; one of 2 s would give 8.05 s and is
    // cut to 5 s.
    return std::clamp(bound_factor * std::max(listener_claim_, hook_run_) + bound_floor, bound_floor, bound_ceiling);
}

}  // namespace stress
