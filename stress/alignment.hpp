// The aligned strategy: learns when the product's two claims happen and
// schedules each run so that they meet.
//
// A first phase (the first runs, counted and recorded like the others) runs
// the scenario unpaced: hook-check right after send's exit, nothing held. It
// measures the product: how long hook-check takes from its start to its exit
// and how that spreads, how long send takes, and when the listener's line
// with the body appears after send's exit. From then on every run holds the
// listener from just before send and releases it at an offset from
// hook-check's start, drawn around the hand-over: the offset where the
// winner switches between the listener and hook-check. Each run's winner
// moves the estimate (a staircase: a step towards the loser, halved at each
// reversal, doubled while the runs keep going one way); a duplicate pulls it
// to where it happened. After its release the listener is throttled (let go
// and held in short cycles), so once it has begun its claim it is likely
// held in the middle of it, and its race window stays open that long.
//
// The schedule of run i is a function of the seed, i and the learned state
// at the moment it is drawn; the schedule is recorded, so a replay needs no
// learning.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "stress/classification.hpp"
#include "stress/run_record.hpp"
#include "stress/run_schedule.hpp"

namespace stress {

// Runs measured before the first aligned run.
inline constexpr std::uint64_t measuring_runs = 2;

// Where the hand-over is thought to be, and how the listener is paced there.
// Times in microseconds.
struct HandOver {
    std::int64_t center = 0;  // the release offset thought to be the hand-over
    std::int64_t step = 0;    // the staircase's step; releases are drawn within center +- step
    std::int64_t floor = 0;   // the smallest step
    std::int64_t ceiling = 0;
    int streak = 0;  // moves in one direction in a row: positive later, negative earlier
    std::int64_t throttle_run = 0;
    std::int64_t throttle_hold = 0;
    std::int64_t throttle_span = 0;
    std::int64_t expected_send = 0;
};

// The schedule the hand-over gives run `index` under `seed`: hook-check
// right after send, the listener released within center +- step.
race_check::ScenarioSchedule aligned_schedule(const HandOver& hand_over, std::uint64_t seed, std::uint64_t index);

// Moves the hand-over after a run released at `release` (microseconds after
// hook-check's start) ended as `run_class`.
void move_hand_over(HandOver& hand_over, RunClass run_class, std::int64_t release);

// The product's latencies seen so far, in microseconds.
struct ProductLatencies {
    std::vector<std::int64_t> hook_idle;  // hook-check's start to exit where it delivered nothing
    std::vector<std::int64_t> hook_any;   // ... in every run
    std::vector<std::int64_t> send;       // send's start to exit
    std::vector<std::int64_t> listener;   // send's exit to the listener's line with the body
    void add(const RunRecord& record);    // what the run shows of them
};

// The first hand-over from the measured latencies (at least one hook-check
// run): centred just before hook-check's usual exit, its step and throttle
// from how hook-check's duration spreads.
HandOver first_hand_over(const ProductLatencies& latencies);

// The strategy's state, shared by the runs going on at once.
class Aligner {
public:
    explicit Aligner(std::uint64_t seed) : seed_(seed) {}
    RunSchedule schedule_for(std::uint64_t index);
    void learn(const RunRecord& record);

private:
    std::mutex lock_;
    std::uint64_t seed_;
    ProductLatencies latencies_;
    std::optional<HandOver> hand_over_;
};

}  // namespace stress
