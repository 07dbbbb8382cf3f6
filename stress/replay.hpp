// Replaying a recorded run: its schedule read back from a --json file and
// applied again, and the texts that tell how often its outcome came back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "stress/classification.hpp"
#include "stress/run_record.hpp"
#include "stress/run_schedule.hpp"

namespace stress {

struct RecordedRun {
    RunSchedule schedule;
    RunClass run_class = RunClass::SetupFailure;
};

// The run object with this index among the lines of a --json file, or why
// there is none.
std::variant<RecordedRun, std::string> recorded_run(std::string_view file_text, std::uint64_t index);

// "stream_hook_race_stress: replaying run I of FILE N times, P at once
// (<strategy> schedule, seed S: <schedule text>)\n".
std::string replay_plan_line(const std::string& file, const RecordedRun& run, std::uint64_t times, unsigned parallel);

// "reproduced K of N times (<recorded class>); <class> <count>, ...\n": the
// kinds seen, in their usual order.
std::string replay_result_line(RunClass recorded, const ClassCounts& counts);

}  // namespace stress
