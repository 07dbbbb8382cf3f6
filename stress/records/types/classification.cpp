/*
 * Reduces a run's observation to one RunClass and tallies such classes. classify rules out the
 * runs that cannot be judged first and counts the body in the two outputs only for the rest;
 * is_violation and is_judged then group the results. ClassCounts keeps one slot per class, indexed
 * by the enumerator's value, and a separate contended count that total leaves out.
 */
#include "stress/records/types/classification.hpp"

#include "race_check/verdict.hpp"

namespace stress {

RunClass classify(const race_check::RaceObservation& observation, bool run_failed) {
    // A child stopped at its bound leaves outputs cut short: nothing to count.
    if (observation.bound_hit) return RunClass::BoundHit;
    if (run_failed) return RunClass::SetupFailure;
    // An absent exit code counts as 0 here, so a run that ended before a child exited falls
    // through to the stage test.
    if (observation.send_exit_code.value_or(0) != 0 || observation.hook_exit_code.value_or(0) != 0) {
        return RunClass::ProductFailure;
    }
    if (observation.stage != race_check::RaceStage::Done) return RunClass::SetupFailure;
    const auto stream = race_check::count_occurrences(observation.stream_output, observation.body);
    const auto hook = race_check::count_occurrences(observation.hook_output, observation.body);
    if (stream + hook == 0) return RunClass::Lost;
    // One copy in each output and two copies in the same output both sum to 2 and land here;
    // below, the sum is exactly 1.
    if (stream + hook > 1) return RunClass::Duplicate;
    return stream == 1 ? RunClass::ViaStream : RunClass::ViaHookCheck;
}

bool is_violation(RunClass run_class) { return run_class == RunClass::Duplicate || run_class == RunClass::Lost; }

bool is_judged(RunClass run_class) {
    return run_class == RunClass::ViaStream || run_class == RunClass::ViaHookCheck || is_violation(run_class);
}

std::string_view class_name(RunClass run_class) {
    switch (run_class) {
        case RunClass::ViaStream: return "via_stream";
        case RunClass::ViaHookCheck: return "via_hook_check";
        case RunClass::Duplicate: return "duplicate";
        case RunClass::Lost: return "lost";
        case RunClass::SetupFailure: return "setup_failure";
        case RunClass::ProductFailure: return "product_failure";
        case RunClass::BoundHit: return "bound_hit";
    }
    return "unknown";
}

// The inverse of class_name by linear search: a class missing from all_run_classes could be
// written but not read back.
std::optional<RunClass> class_from_name(std::string_view name) {
    for (const RunClass run_class : all_run_classes) {
        if (class_name(run_class) == name) return run_class;
    }
    return std::nullopt;
}

std::uint64_t ClassCounts::total() const {
    std::uint64_t sum = 0;
    for (const auto count : counts_) sum += count;
    return sum;
}

std::uint64_t ClassCounts::other() const {
    return (*this)[RunClass::SetupFailure] + (*this)[RunClass::ProductFailure] + (*this)[RunClass::BoundHit];
}

ClassCounts& ClassCounts::operator+=(const ClassCounts& more) {
    for (std::size_t i = 0; i < run_class_count; ++i) counts_[i] += more.counts_[i];
    contended_ += more.contended_;
    return *this;
}

}  // namespace stress
