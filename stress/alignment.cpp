/*
 * Feeds the results of finished runs into the schedules of later ones. Aligner::learn collects
 * latencies; once there are enough hook-check durations, schedule_for builds a hand-over from
 * them, draws each release around it, and learn moves it after each aligned run. Both hold the
 * same lock, since runs overlap. That is also why learn uses the release recorded with the run:
 * the centre may have moved since the run was scheduled.
 */
#include "stress/alignment.hpp"

#include <algorithm>

#include "stress/seeded_draw.hpp"

namespace stress {

namespace {

using Elapsed = race_check::RaceObservation::Elapsed;

// The most recent samples kept of each latency: the product may drift.
constexpr std::size_t samples_kept = 64;
// How long the throttled listener runs between holds: short against any
// claim, long against our own timer's slack.
constexpr std::int64_t throttle_run_us = 200;
constexpr std::int64_t smallest_step_us = 100;
constexpr std::int64_t shortest_throttle_hold_us = 1'000;
constexpr std::int64_t longest_throttle_hold_us = 10'000;

std::int64_t micros(Elapsed elapsed) { return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count(); }

void keep(std::vector<std::int64_t>& samples, std::int64_t value) {
    // The oldest sample is at the front, so the order must stay that of arrival.
    if (samples.size() == samples_kept) samples.erase(samples.begin());
    samples.push_back(value);
}

// The value below which `fraction` of the samples lie (nearest rank); 0 when there are none.
std::int64_t quantile(std::vector<std::int64_t> samples, double fraction) {
    if (samples.empty()) return 0;
    // Adding 0.5 rounds to the nearest rank: with two samples, the median is index 1, the larger
    // one.
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    // nth_element reorders the samples, hence the parameter by value: the caller's vector keeps
    // its order of age.
    std::nth_element(samples.begin(), samples.begin() + rank, samples.end());
    return samples[rank];
}

// The first event of this kind in the timeline (the body's line only, for lines).
std::optional<std::int64_t> first_event(const race_check::Timeline& timeline, race_check::TimelineEventKind kind) {
    for (const auto& event : timeline.events()) {
        if (event.kind == kind && (kind != race_check::TimelineEventKind::ListenerLine || event.body)) {
            return event.at.count();
        }
    }
    return std::nullopt;
}

}  // namespace

race_check::ScenarioSchedule aligned_schedule(const HandOver& hand_over, std::uint64_t seed, std::uint64_t index) {
    // Stretches a fraction from 0 to 1 over -1 to 1: with a step of 400, a fraction of 0.75
    // releases 200 after the centre.
    const double spread = 2 * seeded_fraction(seed, index) - 1;
    const auto release = hand_over.center + static_cast<std::int64_t>(spread * static_cast<double>(hand_over.step));
    race_check::ScenarioSchedule schedule;
    schedule.expected_send = std::chrono::microseconds(hand_over.expected_send);
    schedule.listener_hold =
        race_check::ListenerHold{std::chrono::microseconds(release), std::chrono::microseconds(hand_over.throttle_run),
                                 std::chrono::microseconds(hand_over.throttle_hold),
                                 std::chrono::microseconds(hand_over.throttle_span)};
    return schedule;
}

void move_hand_over(HandOver& hand_over, RunClass run_class, std::int64_t release) {
    if (run_class == RunClass::Duplicate) {
        // The claims met here: aim closer to it, and tighter.
        hand_over.center = (hand_over.center + release) / 2;
        // A step of 400 shrinks to 300, but never below the floor, so the draws keep some spread.
        hand_over.step = std::max(hand_over.step * 3 / 4, hand_over.floor);
        hand_over.streak = 0;
        return;
    }
    // Other outcomes name no winner between the two claims and leave the estimate alone.
    if (run_class != RunClass::ViaStream && run_class != RunClass::ViaHookCheck) return;
    // The listener won: it was let go too early, so the hand-over lies later.
    const int direction = run_class == RunClass::ViaStream ? 1 : -1;
    // A negative product means the last moves went the other way. With step 400 and streak 2, a
    // hook-check win halves the step to 200, sets the streak to -1 and moves the centre 200
    // earlier. After a duplicate the streak is 0, which counts as no reversal.
    if (hand_over.streak * direction < 0) {
        hand_over.step = std::max(hand_over.step / 2, hand_over.floor);
        hand_over.streak = direction;
    } else {
        hand_over.streak += direction;
        // From the third move in a row on, each one doubles the step first, so a distant hand-over
        // is reached quickly.
        if (hand_over.streak * direction >= 3) hand_over.step = std::min(hand_over.step * 2, hand_over.ceiling);
    }
    hand_over.center += direction * hand_over.step;
}

void ProductLatencies::add(const RunRecord& record) {
    const auto& seen = record.observation;
    // A failed or unfinished hook-check says nothing about the usual duration.
    if (seen.hook_started && seen.hook_exited && seen.hook_exit_code == 0) {
        const auto duration = micros(*seen.hook_exited - *seen.hook_started);
        keep(hook_any, duration);
        // A run that delivered the body did extra work, so it counts in hook_any alone.
        if (seen.stage == race_check::RaceStage::Done && seen.hook_output.find(seen.body) == std::string::npos) {
            keep(hook_idle, duration);
        }
    }
    if (!seen.timeline) return;
    using Kind = race_check::TimelineEventKind;
    const auto send_started = first_event(*seen.timeline, Kind::SendStarted);
    const auto send_exited = first_event(*seen.timeline, Kind::SendExited);
    if (send_started && send_exited) keep(send, *send_exited - *send_started);
    const auto body_line = first_event(*seen.timeline, Kind::ListenerLine);
    // With a hold, this time would measure our own pause, not the listener.
    if (send_exited && body_line && !record.schedule.scenario.listener_hold) keep(listener, *body_line - *send_exited);
}

HandOver first_hand_over(const ProductLatencies& latencies) {
    // Falls back to all runs when hook-check delivered the body in each of them.
    const auto& hook = latencies.hook_idle.empty() ? latencies.hook_any : latencies.hook_idle;
    const std::int64_t usual = quantile(hook, 0.5);
    const std::int64_t spread = quantile(latencies.hook_any, 0.75) - quantile(latencies.hook_any, 0.25);
    HandOver hand_over;
    // hook-check claims after its start-up and before its exit's own work.
    hand_over.center = usual - usual / 8;
    hand_over.floor = smallest_step_us;
    // Keeps the ceiling at or above the floor, which std::clamp below requires.
    hand_over.ceiling = std::max(usual, hand_over.floor);
    // For a usual 8000 and a spread of 600, the centre is 7000 and the step 1000.
    hand_over.step = std::clamp(std::max(spread, usual / 8), hand_over.floor, hand_over.ceiling);
    hand_over.throttle_run = throttle_run_us;
    hand_over.throttle_hold = std::clamp(2 * spread, shortest_throttle_hold_us, longest_throttle_hold_us);
    // Room for four full cycles: a spread of 600 gives a hold of 1200 and a span of 4 * (200 +
    // 1200) = 5600.
    hand_over.throttle_span = 4 * (hand_over.throttle_run + hand_over.throttle_hold);
    hand_over.expected_send = quantile(latencies.send, 0.5);
    return hand_over;
}

RunSchedule Aligner::schedule_for(std::uint64_t index) {
    const std::lock_guard guard(lock_);
    RunSchedule schedule{seed_, index, Strategy::Aligned, race_check::ScenarioSchedule::after_gap({})};
    // Counts usable hook-check durations, not run indexes, so runs drawn before enough have
    // finished stay unpaced. The hand-over is built once; later samples don't rebuild it.
    if (!hand_over_ && latencies_.hook_any.size() >= measuring_runs) hand_over_ = first_hand_over(latencies_);
    if (hand_over_) schedule.scenario = aligned_schedule(*hand_over_, seed_, index);
    return schedule;
}

void Aligner::learn(const RunRecord& record) {
    const std::lock_guard guard(lock_);
    latencies_.add(record);
    const auto& hold = record.schedule.scenario.listener_hold;
    // Runs without a hold had no release offset, so they add latencies but don't move the
    // estimate.
    if (hand_over_ && hold) move_hand_over(*hand_over_, record.run_class, hold->release_after_hook.count());
}

}  // namespace stress
