// One finished run: its place in the sequence, its schedule and gap, what was
// observed, and what it amounts to.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "race_check/types/race_observation.hpp"
#include "stress/records/types/classification.hpp"
#include "stress/records/types/environment_digest.hpp"
#include "stress/records/types/exploration.hpp"
#include "stress/records/types/product_files.hpp"
#include "stress/records/types/recorded_schedule.hpp"

namespace stress {

struct RunRecord {
    std::uint64_t index = 0;
    RunSchedule schedule;
    std::chrono::milliseconds gap{0};  // hook-check's start after send's exit, whole milliseconds, at least 0
    race_check::RaceObservation observation;
    std::optional<std::string> failure;  // the text of a failure the run raised
    RunClass run_class = RunClass::SetupFailure;
    // The call-hold strategy's enumeration just after this run was learned from.
    std::optional<ExplorationProgress> exploration = std::nullopt;
    // With --keep: the product's files of the run's agent, shared so that a
    // copy of the record does not copy them.
    std::shared_ptr<const ProductFiles> product_files = nullptr;
};

// What a replay needs of a recorded run: its schedule, the class it had, and
// the product's environment its campaign recorded (none in older records).
struct RunToReplay {
    RunSchedule schedule;
    RunClass run_class = RunClass::SetupFailure;
    std::optional<EnvironmentDigest> environment = std::nullopt;
};

}  // namespace stress
