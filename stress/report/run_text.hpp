// A run as a person reads it: its schedule in short, and its heading.
#pragma once

#include <cstdint>
#include <string>

#include "race_check/types/pacing_plan.hpp"
#include "stress/records/types/run_record.hpp"

namespace stress {

// The run's timing in short: "hook +12.000 ms" (after send's exit, negative
// before it), then for a held listener ", listener held from send's start
// until 0.800 ms after hook-check's start" or, with a slice, ", listener held
// from send's start, let run 0.150 ms from 1.150 ms before hook-check's
// start, then held until hook-check's exit".
std::string schedule_text(const race_check::PacingPlan& schedule);

// A call as a schedule names it: "`renameat2 ...`", with its number after
// the first of its kind: "`openat ...` (#2)".
std::string call_ref_text(const race_check::CallRef& call);

// The schedule_text of the run's own schedule.
std::string timing_text(const RunRecord& record);

// "run #18": a run as a person reads it, numbered from 1 (the JSON records
// and --index keep the index from 0).
std::string run_number(std::uint64_t index);

// A kind in the table's words: "via stream", "via hook-check", "duplicate",
// "lost", "setup failure", "product failure", "bound hit".
std::string class_words(RunClass run_class);

// "run #18: duplicate, hook +4.000 ms": the heading of a run's picture and of
// its line in a report.
std::string run_title(const RunRecord& record);

}  // namespace stress
