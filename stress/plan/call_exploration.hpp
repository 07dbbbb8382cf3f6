// The call-hold strategy: holds a claimant at the entry of one of its own
// file-system calls while the other claims, and enumerates where.
//
// A race window always lies between two calls of a claimant (the one that
// learns the message is there and the one that marks it taken), whatever its
// width in time. Two first runs record each claimant's watched calls: one
// where the listener claims before hook-check starts (the listener's calls
// from the message's landing to its line with the body), one where the
// listener is held still until hook-check has exited (hook-check's calls
// from its start to its exit). Then every one-hold schedule runs: the
// listener held before its k-th call while hook-check runs to its end, for
// each k; hook-check held before its j-th call while the listener runs its
// claim to the end, for each j. Holds before calls that may mark the message
// taken (a rename, a link, an unlink, a write, an open for writing, a send;
// then a lock that excludes) come first: a window closes with one of them.
// These are all the interleavings of the two claims with one preemption at a
// call boundary; a claim that is not atomic breaks under one of them every
// time. A schedule counts as run only when its hold fired; one whose call did
// not come runs once more, and is unreached when it does not come again. The
// rest of the campaign draws schedules with two holds (the listener at one
// call, hook-check at
// another), seeded by the run's index.
//
// A recorded claim with no call that may mark the message is made where no
// watched call shows it (another process's memory): nothing is enumerated,
// and the explorer hands out no more schedules.
//
// A hold lasts at most a few times the longer claimant's learned duration,
// so a claimant held inside a lock the other waits for is let go, and the
// run is judged as usual.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "race_check/types/call_trace.hpp"
#include "stress/records/types/exploration.hpp"
#include "stress/records/types/recorded_schedule.hpp"
#include "stress/records/types/run_record.hpp"

namespace stress {

// The first run's hold bound, before anything is learned.
inline constexpr std::chrono::microseconds first_hold_bound{2'000'000};

// The listener's calls of its claim in a run: from its release to its line
// with the body, and on past it up to the first call it had made already (a
// claimant may print before it marks); all of them when there is no such line.
std::vector<race_check::ObservedCall> claim_calls(const RunRecord& record);

class CallExplorer {
public:
    explicit CallExplorer(std::uint64_t seed) : seed_(seed) {}
    // The schedule of run `index`; none once a recorded claim is found to
    // hold no call that could mark the message (holds at calls cannot test
    // it: the campaign goes on another way).
    std::optional<RunSchedule> schedule_for(std::uint64_t index);
    void learn(const RunRecord& record);
    ExplorationProgress progress() const;

private:
    // Learns a claim from a judged recording run; once both are recorded,
    // whether each is seen, and the order of the one-hold places.
    void record_claim(const RunRecord& record);
    // The one-hold place of a schedule, if it is one.
    std::optional<std::size_t> place_of(const race_check::CallHolds& holds) const;
    bool unseen() const;
    // The one-hold schedule at this place of the enumeration.
    race_check::CallHolds one_hold(std::size_t place) const;
    race_check::CallHolds two_holds(std::uint64_t index) const;
    std::chrono::microseconds bound() const;

    mutable std::mutex lock_;
    std::uint64_t seed_;
    std::condition_variable learned_;
    std::set<std::uint64_t> waiting_;        // the runs waiting for their schedules
    std::uint64_t listener_recordings_ = 0;  // recording runs under way, of each kind
    std::uint64_t hook_recordings_ = 0;
    std::optional<std::vector<race_check::ObservedCall>> listener_calls_;  // recorded in a listener-first run
    std::optional<std::vector<race_check::ObservedCall>> hook_calls_;      // recorded in a hook-first run
    std::chrono::microseconds listener_claim_{0};                          // its release to its line with the body
    std::chrono::microseconds hook_run_{0};                                // hook-check's start to its exit
    std::vector<std::size_t> order_;  // the one-hold places, in the order they are tried
    std::size_t next_place_ = 0;      // the next of `order_` to hand out
    std::vector<bool> ran_;           // per one-hold place: a judged run whose hold fired
    std::vector<bool> violated_;
    std::vector<int> missed_;         // judged runs whose held call did not come; two: unreached
    std::vector<std::size_t> retry_;  // places to run again: once when not judged, once when not reached
    std::vector<bool> retried_;       // ... for a run not judged
    bool listener_unseen_ = false;    // the recorded claim does not show where its mark is made
    bool hook_unseen_ = false;
};

}  // namespace stress
