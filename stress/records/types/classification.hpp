// What a run's observation amounts to. Only a duplicate and a lost message
// break exactly-once; the other kinds say the run could not judge it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "race_check/types/race_observation.hpp"

namespace stress {

enum class RunClass {
    ViaStream,       // the listener delivered it once, hook-check not at all
    ViaHookCheck,    // hook-check delivered it once, the listener not at all
    Duplicate,       // more than once in total
    Lost,            // never
    SetupFailure,    // the run itself failed: sandbox, spawn, info.json, reading a child
    ProductFailure,  // send or hook-check exited with another status than 0
    BoundHit,        // a child ran past its time bound
};
inline constexpr std::size_t run_class_count = 7;
inline constexpr std::array<RunClass, run_class_count> all_run_classes{RunClass::ViaStream,    RunClass::ViaHookCheck,
                                                                       RunClass::Duplicate,    RunClass::Lost,
                                                                       RunClass::SetupFailure, RunClass::ProductFailure,
                                                                       RunClass::BoundHit};

// `run_failed`: the scenario raised a failure instead of returning.
RunClass classify(const race_check::RaceObservation& observation, bool run_failed);

bool is_violation(RunClass run_class);
// A clean run or a violation: one that could show whether exactly-once held.
bool is_judged(RunClass run_class);

// The kind's name in the JSON records: "via_stream", "via_hook_check",
// "duplicate", "lost", "setup_failure", "product_failure", "bound_hit".
std::string_view class_name(RunClass run_class);
std::optional<RunClass> class_from_name(std::string_view name);

// Counts of runs by kind, and of the judged runs in which the claims met.
class ClassCounts {
public:
    void add(RunClass run_class, std::uint64_t count = 1) { counts_[index(run_class)] += count; }
    void add_contended(std::uint64_t count = 1) { contended_ += count; }
    std::uint64_t operator[](RunClass run_class) const { return counts_[index(run_class)]; }
    // Judged runs in which both claims were open at once (see claims_met).
    std::uint64_t contended() const { return contended_; }
    std::uint64_t total() const;
    std::uint64_t violations() const { return (*this)[RunClass::Duplicate] + (*this)[RunClass::Lost]; }
    // Runs that could not judge exactly-once: setup and product failures, bound hits.
    std::uint64_t other() const;
    ClassCounts& operator+=(const ClassCounts& more);
    bool operator==(const ClassCounts&) const = default;

private:
    static std::size_t index(RunClass run_class) { return static_cast<std::size_t>(run_class); }
    std::array<std::uint64_t, run_class_count> counts_{};
    std::uint64_t contended_ = 0;
};

}  // namespace stress
