/*
 * Writes a run's schedule as one object with its times in whole microseconds, and reads it back
 * with each time checked against a limit. The helpers and lookups report trouble by throwing, and
 * schedule_from_run_object turns any std::exception into an empty result and a reason, so a caller
 * gets a complete schedule or none.
 */
#include "stress/records/schedule_json.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "runner/text/json_object.hpp"
#include "stress/records/call_holds_json.hpp"

namespace stress {

namespace {

using std::chrono::microseconds;

// A replayed schedule may not pace a run by more than a minute at any step.
constexpr std::int64_t longest_time_us = 60'000'000;

// For times that may lie on either side of their reference point, so the limit holds in both
// directions and is inclusive: 60000000 and -60000000 pass, 60000001 throws.
microseconds time_member(const nlohmann::json& object, const char* name) {
    const auto value = object.at(name).get<std::int64_t>();
    if (std::llabs(value) > longest_time_us) throw std::out_of_range(std::string(name) + " is beyond a minute");
    return microseconds(value);
}

// For lengths of time: the same upper limit, and no negative value. Zero passes.
microseconds span_member(const nlohmann::json& object, const char* name) {
    const auto value = time_member(object, name);
    if (value.count() < 0) throw std::out_of_range(std::string(name) + " is negative");
    return value;
}

}  // namespace

// Absent holds are written as an explicit null. The reader insists on a "hold" member, so leaving
// it out would make the schedule malformed.
std::string schedule_json(const RunSchedule& schedule) {
    const auto& scenario = schedule.pacing;
    const auto& hold = scenario.listener_hold;
    return runner::JsonObject()
        .integer("seed", schedule.seed)
        .integer("index", schedule.index)
        .word("strategy", strategy_name(schedule.strategy))
        .integer("hook_after_send_us", scenario.hook_after_send.count())
        .integer("expected_send_us", scenario.expected_send.count())
        .raw("hold", hold ? runner::JsonObject()
                                .integer("release_after_hook_us", hold->release_after_hook.count())
                                .integer("slice_us", hold->slice.count())
                                .str()
                          : "null")
        .raw("calls", scenario.call_holds ? call_holds_json(*scenario.call_holds) : "null")
        .str();
}

// `reason` is written only on failure and left alone on success. A run without a "schedule" member
// takes the same path as a malformed one, because at() throws inside the try.
std::optional<RunSchedule> schedule_from_run_object(const nlohmann::json& run, std::string& reason) {
    try {
        const auto& object = run.at("schedule");
        RunSchedule schedule;
        schedule.seed = object.at("seed").get<std::uint64_t>();
        schedule.index = object.at("index").get<std::uint64_t>();
        const auto strategy = strategy_from_name(object.at("strategy").get<std::string>());
        if (!strategy) throw std::out_of_range("unknown strategy");
        schedule.strategy = *strategy;
        // The hook's offset from the send may be negative, whereas the expected send is a length;
        // swapping the two helpers would refuse valid schedules or admit a negative length.
        schedule.pacing.hook_after_send = time_member(object, "hook_after_send_us");
        schedule.pacing.expected_send = span_member(object, "expected_send_us");
        if (const auto& hold = object.at("hold"); !hold.is_null()) {
            schedule.pacing.listener_hold =
                race_check::TimedHold{time_member(hold, "release_after_hook_us"), span_member(hold, "slice_us")};
        }
        // Records from before holds at calls have no such member.
        if (const auto calls = object.find("calls"); calls != object.end() && !calls->is_null()) {
            // An exception from the calls' reader is caught below too, so bad call holds discard
            // the whole schedule, not just the holds.
            schedule.pacing.call_holds = call_holds_from_json(*calls);
        }
        return schedule;
    } catch (const std::exception& error) {
        reason = std::string("malformed schedule: ") + error.what();
        return std::nullopt;
    }
}

}  // namespace stress
