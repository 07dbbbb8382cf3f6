#include "stress/plan/alignment.hpp"

#include <algorithm>

#include "stress/plan/seeded_draw.hpp"

namespace stress {

namespace {

using Elapsed = race_check::RaceObservation::Elapsed;
using Kind = race_check::TimelineEventKind;
using std::chrono::microseconds;

// The most recent samples kept of each latency: the product may drift.
constexpr std::size_t samples_kept = 64;
// The shortest slice: below this our own timer cannot tell slices apart.
constexpr std::int64_t shortest_slice_us = 10;
// Between the slice's end and hook-check's start, so that the listener is
// held before hook-check can claim, whatever hook-check's speed.
constexpr std::int64_t slice_to_hook_us = 1'000;

std::int64_t micros(Elapsed elapsed) { return std::chrono::duration_cast<microseconds>(elapsed).count(); }

void keep(std::vector<std::int64_t>& samples, std::int64_t value) {
    if (samples.size() == samples_kept) samples.erase(samples.begin());
    samples.push_back(value);
}

// The value below which `fraction` of the samples lie (nearest rank); 0 when there are none.
std::int64_t quantile(std::vector<std::int64_t> samples, double fraction) {
    if (samples.empty()) return 0;
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    std::nth_element(samples.begin(), samples.begin() + rank, samples.end());
    return samples[rank];
}

// The time of the first event of this kind (for lines: the body's line).
std::optional<std::int64_t> first_event(const std::vector<race_check::TimelineEvent>& events, Kind kind) {
    for (const auto& event : events) {
        if (event.kind == kind && (kind != Kind::ListenerLine || event.body)) return event.at.count();
    }
    return std::nullopt;
}

}  // namespace

race_check::PacingPlan measuring_schedule() {
    return {microseconds(0), microseconds(0), race_check::TimedHold{microseconds(0), microseconds(0)}};
}

race_check::PacingPlan aligned_schedule(const SliceEstimate& estimate, std::uint64_t seed, std::uint64_t index) {
    const double spread = 2 * seeded_fraction(seed, index) - 1;
    const auto drawn = estimate.center + static_cast<std::int64_t>(spread * static_cast<double>(estimate.step));
    const auto slice = std::max(drawn, estimate.floor);
    const microseconds lead(slice + slice_to_hook_us);
    return {lead, microseconds(estimate.expected_send), race_check::TimedHold{-lead, microseconds(slice)}};
}

void move_slice(SliceEstimate& estimate, RunClass run_class, std::int64_t slice) {
    if (run_class == RunClass::Duplicate) {
        // The slice ended inside the listener's claim: aim closer to it, and tighter.
        estimate.center = (estimate.center + slice) / 2;
        estimate.step = std::max(estimate.step * 3 / 4, estimate.floor);
        estimate.streak = 0;
        return;
    }
    if (run_class != RunClass::ViaStream && run_class != RunClass::ViaHookCheck) return;
    // The listener delivered: its slice let it finish the claim, so shorten it.
    const int direction = run_class == RunClass::ViaStream ? -1 : 1;
    if (estimate.streak * direction < 0) {
        estimate.step = std::max(estimate.step / 2, estimate.floor);
        estimate.streak = direction;
    } else {
        estimate.streak += direction;
        if (estimate.streak * direction >= 3) estimate.step = std::min(estimate.step * 2, estimate.ceiling);
    }
    estimate.center = std::clamp(estimate.center + direction * estimate.step, estimate.floor, estimate.ceiling);
}

void ProductLatencies::add(const RunRecord& record) {
    const auto& seen = record.observation;
    if (seen.hook_started && seen.hook_exited && seen.hook_exit_code == 0) {
        keep(hook, micros(*seen.hook_exited - *seen.hook_started));
    }
    if (!seen.timeline) return;
    const auto events = seen.timeline->events();
    const auto send_started = first_event(events, Kind::SendStarted);
    const auto send_exited = first_event(events, Kind::SendExited);
    if (send_started && send_exited) keep(send, *send_exited - *send_started);
    // A listener held while send ran starts its delivery at its release.
    const auto from = record.schedule.pacing.listener_hold ? first_event(events, Kind::ListenerReleased) : send_exited;
    const auto body_line = first_event(events, Kind::ListenerLine);
    if (from && body_line && *body_line >= *from) keep(listener, *body_line - *from);
}

SliceEstimate first_estimate(const ProductLatencies& latencies) {
    // The listener reads the message early in its delivery and prints it at the end.
    const std::int64_t scale =
        latencies.listener.empty() ? quantile(latencies.hook, 0.5) / 4 : quantile(latencies.listener, 0.0) / 2;
    SliceEstimate estimate;
    estimate.floor = shortest_slice_us;
    estimate.center = std::max(scale, estimate.floor);
    estimate.step = std::max(estimate.center / 2, estimate.floor);
    estimate.ceiling = std::max(8 * estimate.center, 1'000 * estimate.floor);
    estimate.expected_send = quantile(latencies.send, 0.5);
    return estimate;
}

RunSchedule Aligner::schedule_for(std::uint64_t index) {
    const std::lock_guard guard(lock_);
    if (!estimate_ && learned_runs_ >= measuring_runs) estimate_ = first_estimate(latencies_);
    return {seed_, index, Strategy::Aligned,
            estimate_ ? aligned_schedule(*estimate_, seed_, index) : measuring_schedule()};
}

void Aligner::learn(const RunRecord& record) {
    const std::lock_guard guard(lock_);
    ++learned_runs_;
    latencies_.add(record);
    const auto& hold = record.schedule.pacing.listener_hold;
    // A run whose listener could not be held tells nothing of its slice.
    if (estimate_ && hold && hold->slice.count() > 0 && !record.observation.hold_failed) {
        move_slice(*estimate_, record.run_class, hold->slice.count());
    }
}

}  // namespace stress
