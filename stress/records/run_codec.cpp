/*
 * Turns one run's record into a single JSON object and reads it back. run_json stores the exit
 * codes, times, timeline, schedule and calls; of the captured outputs it keeps only how often the
 * body occurs in them, and for a product failure a text made from the standard error.
 * run_from_json refuses an object without its basic members or with an unknown class, but takes
 * defaults where a member may be absent or a name unknown. The counts and the race window are
 * derived while writing and are not read back.
 */
#include "stress/records/run_codec.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "race_check/verdict.hpp"
#include "runner/text/decimal.hpp"
#include "runner/text/json_object.hpp"
#include "stress/records/call_holds_json.hpp"
#include "stress/records/campaign_codec.hpp"
#include "stress/records/json_array.hpp"
#include "stress/records/race_stage_names.hpp"
#include "stress/records/schedule_json.hpp"
#include "stress/report/race_window.hpp"

namespace stress {

using runner::JsonObject;

namespace {

// The start of a product's standard error that a record keeps.
constexpr std::size_t stderr_kept = 1024;

// The result goes through JsonObject::raw, so a missing code becomes the bare literal null,
// distinct from an exit status of 0.
std::string optional_code(const std::optional<int>& code) { return code ? std::to_string(*code) : "null"; }

// As with the codes, null means the step was never timed, while a zero duration is still written
// as a number.
std::string optional_seconds(const std::optional<race_check::RaceObservation::Elapsed>& elapsed) {
    return elapsed ? runner::seconds_decimal(*elapsed) : "null";
}

// "body" is written only when true, and run_from_json takes false for a missing one, so the two
// must keep the same default.
std::string timeline_json(const race_check::Timeline& timeline) {
    return array_of(timeline.events(), [](std::string& out, const race_check::TimelineEvent& event) {
        JsonObject object;
        object.word("event", race_check::timeline_event_name(event.kind)).integer("us", event.at.count());
        if (event.body) object.boolean("body", true);
        out += object.str();
    });
}

// Tries every enumerator from 0 to last_timeline_event_kind, so the kinds must stay contiguous and
// that constant must name the highest one; a kind beyond it would be written by name but not
// recognised when read.
std::optional<race_check::TimelineEventKind> event_kind_from_name(std::string_view name) {
    for (int k = 0; k <= static_cast<int>(race_check::last_timeline_event_kind); ++k) {
        const auto kind = static_cast<race_check::TimelineEventKind>(k);
        if (race_check::timeline_event_name(kind) == name) return kind;
    }
    return std::nullopt;
}

bool timeline_says_hold_failed(const race_check::Timeline& timeline) {
    for (const auto& event : timeline.events()) {
        if (event.kind == race_check::TimelineEventKind::HoldFailed) return true;
    }
    return false;
}

// Undoes optional_seconds: null gives no value, a number is taken as fractional seconds.
// duration_cast truncates towards zero when Elapsed counts whole ticks, so a time may come back a
// tick shorter than the decimal suggests.
std::optional<race_check::RaceObservation::Elapsed> seconds_from(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return std::chrono::duration_cast<race_check::RaceObservation::Elapsed>(
        std::chrono::duration<double>(value.get<double>()));
}

}  // namespace

RunRecord run_from_json(const nlohmann::json& object) {
    RunRecord record;
    record.index = object.at("index").get<std::uint64_t>();
    record.gap = std::chrono::milliseconds(object.at("gap_ms").get<std::uint64_t>());
    // An unknown class throws, since the class decides how the run is counted; an unknown stage
    // further down merely leaves the observation's default.
    const auto run_class = class_from_name(object.at("class").get<std::string>());
    if (!run_class) throw std::out_of_range("unknown class");
    record.run_class = *run_class;
    auto& seen = record.observation;
    if (const auto stage = stage_from_name(object.at("stage").get<std::string>())) seen.stage = *stage;
    if (!object.at("send_exit_code").is_null()) seen.send_exit_code = object.at("send_exit_code").get<int>();
    if (!object.at("hook_exit_code").is_null()) seen.hook_exit_code = object.at("hook_exit_code").get<int>();
    seen.bound_hit = object.at("bound_hit").get<bool>();
    seen.agent = object.at("agent").get<std::string>();
    seen.body = object.at("body").get<std::string>();
    if (!object.at("failure").is_null()) record.failure = object.at("failure").get<std::string>();
    const auto& seconds = object.at("seconds");
    // Records written before the wait for info.json was recorded have none.
    seen.info_waited = seconds_from(seconds.value("info_waited", nlohmann::json()));
    // These four go through at(), so the member itself must be present even when its value is
    // null; only info_waited may be missing altogether.
    seen.send_exited = seconds_from(seconds.at("send_exited"));
    seen.hook_started = seconds_from(seconds.at("hook_started"));
    seen.hook_exited = seconds_from(seconds.at("hook_exited"));
    seen.finished = seconds_from(seconds.at("finished"));
    // The timeline is created even when the object has none, because the check for a failed hold
    // below dereferences it. The clock's epoch serves as its start, so an event with "us" 1500 is
    // recorded at the epoch plus 1500 microseconds.
    seen.timeline = std::make_shared<race_check::Timeline>(race_check::Timeline::Clock::time_point{});
    for (const auto& event : object.value("timeline", nlohmann::json::array())) {
        const auto kind = event_kind_from_name(event.at("event").get<std::string>());
        if (!kind) continue;  // a kind a later version added
        seen.timeline->record_at(*kind,
                                 race_check::Timeline::Clock::time_point{} +
                                     std::chrono::microseconds(event.at("us").get<std::int64_t>()),
                                 event.value("body", false));
    }
    // Written only when true. Records written before it was have only the
    // timeline's event, when the timeline had room for it.
    seen.hold_failed = object.value("hold_failed", false) || timeline_says_hold_failed(*seen.timeline);
    // Missing and null both leave the calls unset. A malformed trace throws out of this function,
    // unlike a malformed schedule, which is tolerated below.
    if (const auto calls = object.find("calls"); calls != object.end() && !calls->is_null()) {
        seen.calls = call_trace_from_json(*calls);
    }
    // schedule_from_run_object demands somewhere to put its reason, but the text is dropped here:
    // the run's class and times still count without a schedule.
    std::string reason;
    if (auto schedule = schedule_from_run_object(object, reason)) record.schedule = std::move(*schedule);
    return record;
}

std::string product_failure_text(const race_check::RaceObservation& observation) {
    // A failed send takes precedence: with send status 3 and hook status 1 the text speaks of the
    // send and quotes its standard error. When the send exited with 0 or has no code, the hook's
    // status and standard error are used, and a missing hook code reads as 0.
    const bool send_failed = observation.send_exit_code.value_or(0) != 0;
    const int code = send_failed ? *observation.send_exit_code : observation.hook_exit_code.value_or(0);
    const std::string& err = send_failed ? observation.send_stderr : observation.hook_stderr;
    std::string text = std::string(send_failed ? "send" : "hook-check") + " exited with status " + std::to_string(code);
    if (err.empty()) return text;
    text += "; stderr: " + err.substr(0, stderr_kept);
    // The cut counts bytes: of 1500 bytes the first 1024 are kept, followed by " [476 more
    // bytes]". Exactly 1024 bytes get no such note.
    if (err.size() > stderr_kept) text += " [" + std::to_string(err.size() - stderr_kept) + " more bytes]";
    return text;
}

std::string run_json(const RunRecord& record, const Campaign* campaign) {
    const auto& seen = record.observation;
    JsonObject object;
    object.word("type", "run")
        .integer("index", record.index)
        .integer("gap_ms", record.gap.count())
        .word("class", class_name(record.run_class))
        .integer("stream_count", race_check::count_occurrences(seen.stream_output, seen.body))
        .integer("hook_count", race_check::count_occurrences(seen.hook_output, seen.body))
        .word("stage", stage_name(seen.stage))
        .raw("send_exit_code", optional_code(seen.send_exit_code))
        .raw("hook_exit_code", optional_code(seen.hook_exit_code))
        .boolean("bound_hit", seen.bound_hit)
        .text("agent", seen.agent)
        .text("body", seen.body);
    // A failure already held by the record wins over a composed one. That also keeps the text of a
    // product failure when a record is read and written again, since run_from_json restores the
    // text but not the standard error it was made from.
    if (record.failure) {
        object.text("failure", *record.failure);
    } else if (record.run_class == RunClass::ProductFailure) {
        object.text("failure", product_failure_text(seen));
    } else {
        object.raw("failure", "null");
    }
    const std::string times = JsonObject()
                                  .raw("info_waited", optional_seconds(seen.info_waited))
                                  .raw("send_exited", optional_seconds(seen.send_exited))
                                  .raw("hook_started", optional_seconds(seen.hook_started))
                                  .raw("hook_exited", optional_seconds(seen.hook_exited))
                                  .raw("finished", optional_seconds(seen.finished))
                                  .str();
    object.raw("seconds", times).raw("schedule", schedule_json(record.schedule));
    if (seen.hold_failed) object.boolean("hold_failed", true);
    // The observation may have no timeline; then both members are left out, and the reader makes
    // an empty timeline.
    if (seen.timeline) {
        object.raw("timeline", timeline_json(*seen.timeline)).integer("timeline_dropped", seen.timeline->dropped());
    }
    // "race_window" appears only beside "calls": null says that the calls were seen but gave no
    // window, while a missing member says that no calls were recorded.
    if (seen.calls) {
        const auto window = race_window_text(*seen.calls, record.run_class);
        object.raw("calls", call_trace_json(*seen.calls));
        if (window) {
            object.text("race_window", *window);
        } else {
            object.raw("race_window", "null");
        }
    }
    if (campaign) object.raw("campaign", campaign_member_json(*campaign));
    return object.str();
}

}  // namespace stress
