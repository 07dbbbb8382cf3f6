// The aligned strategy: learns how the product's listener claims a message
// and schedules each run so that hook-check claims it in the middle of the
// listener's claim.
//
// A first phase (the first runs, counted and recorded like the others)
// measures the product: the listener is held while send puts the message in
// and released as hook-check starts, and the runs show how long the
// listener takes from its release to its line with the body, how long
// hook-check takes from its start to its exit, and how long send takes.
// From then on every run holds the listener while send runs, lets it run for
// one short slice after send's exit, and holds it again until hook-check has
// exited; hook-check starts just after the slice. When the slice ends after
// the listener has read the message and before it has marked it taken, the
// listener is held inside its own race window for all of hook-check's run,
// and a product with the race delivers twice, however hook-check's start
// jitters. The slice's length is learned: a listener that delivered (its
// slice was too long) shortens it, a hook-check that delivered lengthens it
// (a staircase: halved step at each reversal, doubled while runs keep going
// one way), and a duplicate pulls it to where it happened.
//
// The schedule of run i is a function of the seed, i and the learned state
// at the moment it is drawn; the schedule is recorded, so a replay needs no
// learning.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "stress/records/types/classification.hpp"
#include "stress/records/types/recorded_schedule.hpp"
#include "stress/records/types/run_record.hpp"

namespace stress {

// Runs finished before the first aligned run is drawn; the runs started
// meanwhile (one per parallel scenario) measure too.
inline constexpr std::uint64_t measuring_runs = 1;

// The slice thought to end inside the listener's claim, in microseconds.
struct SliceEstimate {
    std::int64_t center = 0;
    std::int64_t step = 0;  // slices are drawn within center +- step
    std::int64_t floor = 0;
    std::int64_t ceiling = 0;
    int streak = 0;  // moves in one direction in a row: positive longer, negative shorter
    std::int64_t expected_send = 0;
};

// The schedule of a measuring run: the listener held during send, released
// as hook-check starts, right after send's exit.
race_check::PacingPlan measuring_schedule();

// The schedule the estimate gives run `index` under `seed`: the listener
// held during send, released at send's exit for a slice drawn within center
// +- step, and hook-check started a millisecond after the slice.
race_check::PacingPlan aligned_schedule(const SliceEstimate& estimate, std::uint64_t seed, std::uint64_t index);

// Moves the estimate after a run whose listener had a slice of `slice`
// microseconds ended as `run_class`.
void move_slice(SliceEstimate& estimate, RunClass run_class, std::int64_t slice);

// The product's latencies seen so far, in microseconds.
struct ProductLatencies {
    std::vector<std::int64_t> listener;  // the listener's release (or send's exit) to its line with the body
    std::vector<std::int64_t> hook;      // hook-check's start to exit
    std::vector<std::int64_t> send;      // send's start to exit
    void add(const RunRecord& record);   // what the run shows of them
};

// The first estimate from the measured latencies: half the listener's
// quickest delivery, or a scale taken from hook-check when the listener never
// delivered.
SliceEstimate first_estimate(const ProductLatencies& latencies);

// The strategy's state, shared by the runs going on at once.
class Aligner {
public:
    explicit Aligner(std::uint64_t seed) : seed_(seed) {}
    RunSchedule schedule_for(std::uint64_t index);
    void learn(const RunRecord& record);

private:
    std::mutex lock_;
    std::uint64_t seed_;
    std::uint64_t learned_runs_ = 0;
    ProductLatencies latencies_;
    std::optional<SliceEstimate> estimate_;
};

}  // namespace stress
