// Runs, tallies and campaigns that several of the records' and reports'
// tests build on, and the counting their checks share.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "stress/records/types/campaign.hpp"
#include "stress/records/types/run_record.hpp"
#include "stress/report/gap_tally.hpp"

namespace stress {

// A run as the racy fault gives it: the listener prints the body while
// hook-check, started 2 ms after send's exit, is still running and prints it too.
inline RunRecord duplicate_run() {
    using Kind = race_check::TimelineEventKind;
    using race_check::Timeline;
    RunRecord record;
    record.index = 17;
    record.gap = std::chrono::milliseconds(2);
    record.schedule = {42, 17, Strategy::Uniform, race_check::PacingPlan::after_gap(std::chrono::milliseconds(2))};
    record.run_class = RunClass::Duplicate;
    auto& seen = record.observation;
    seen.stage = race_check::RaceStage::Done;
    seen.body = "RACE_TOKEN_b";
    seen.stream_output = "RACE_TOKEN_b\n";
    seen.hook_output = "RACE_TOKEN_b\n";
    seen.timeline = std::make_shared<Timeline>(Timeline::Clock::time_point{});
    const auto at = [&](Kind kind, long ms, bool body = false) {
        seen.timeline->record_at(kind, Timeline::Clock::time_point{} + std::chrono::milliseconds(ms), body);
    };
    at(Kind::ListenerStarted, 0);
    at(Kind::ListenerLine, 450);
    at(Kind::ListenerReady, 500);
    at(Kind::SendStarted, 501);
    at(Kind::SendExited, 530);
    at(Kind::HookStarted, 532);
    at(Kind::ListenerLine, 540, true);
    at(Kind::HookExited, 560);
    at(Kind::StopStarted, 561);
    at(Kind::StopExited, 580);
    at(Kind::ListenerExited, 581);
    return record;
}

// One run of this kind; `met`: its claims met.
inline ClassCounts one_run(RunClass run_class, bool met) {
    ClassCounts counts;
    counts.add(run_class);
    if (met) counts.add_contended();
    return counts;
}

// One judged run of this kind in which the claims met.
inline ClassCounts met_run(RunClass run_class) { return one_run(run_class, true); }

// 1,203 runs, the claims met in every other clean run and in both violations.
inline GapTally sample_tally() {
    GapTally tally({0, 60});
    for (int i = 0; i < 1200; ++i) {
        tally.add(static_cast<std::uint32_t>(i % 61),
                  one_run(i % 3 ? RunClass::ViaStream : RunClass::ViaHookCheck, i % 2 == 0));
    }
    tally.add(2, one_run(RunClass::Duplicate, true));
    tally.add(5, one_run(RunClass::Lost, true));
    tally.add(40, RunClass::SetupFailure);
    return tally;
}

inline Campaign sample_campaign(std::string id, std::uint64_t seed) {
    return {std::move(id),          seed,           "uniform", "stream_hook_race_stress --seed 42 -n 3", "/opt/quarn",
            "2026-12-16T13:15:00Z", GapRange{0, 60}};
}

// The path as a replay command names it: absolute, against the current folder.
inline std::string absolute_of(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

inline std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t found = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++found;
    return found;
}

}  // namespace stress
