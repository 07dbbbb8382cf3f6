/*
 * Turns the text of a --json file back into campaigns, summaries, runs and what a replay needs.
 * The text is cut into numbered lines, the lines that are not blank are parsed, and objects of the
 * wanted type go to a callback; each public lookup over the file walks the whole text again, as
 * nothing is kept between calls. The decoders throw on a missing or ill-typed member: read_runs
 * catches that run by run, while campaign_from_line and summary_from_line let it through. Lines
 * handed back are views into the caller's text, which has to outlive them.
 */
#include "stress/records/record_reading.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "stress/plan/call_holds_json.hpp"
#include "stress/plan/schedule_json.hpp"
#include "stress/records/race_stage_names.hpp"

namespace stress {

namespace {

// Each line of the file with its number (from 1), in order, until `each`
// returns false. A final line feed ends the last line; it starts none.
template <class Each>
void for_each_line(std::string_view file_text, Each each) {
    // Blank lines are counted too, so the number matches the one an editor shows. The text
    // "a\n\nb" gives a as 1, an empty line as 2 and b as 3; an empty text gives no call.
    std::size_t number = 1;
    for (std::size_t start = 0; start < file_text.size(); ++number) {
        // With no further line feed, find gives npos and min turns it into the end of the text.
        // The next start is then size + 1, which ends the loop after the unterminated line.
        const auto end = std::min(file_text.find('\n', start), file_text.size());
        if (!each(file_text.substr(start, end - start), number)) return;
        start = end + 1;
    }
}

// A carriage return counts as blank, so an empty line in a file with CRLF endings is passed over
// and not reported as unreadable.
bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// The line as a JSON object with a text member "type"; none, and the reason,
// for anything else. Parsed whole: spacing and key order are the writer's
// choice, not something to search for.
std::optional<nlohmann::json> object_of(std::string_view line, std::string& reason) {
    // The false turns exceptions off: bad text comes back as a discarded value, so a torn line is
    // an ordinary result here.
    auto object = nlohmann::json::parse(line, nullptr, false);
    // The order of the checks matters: operator[] is reached only for an object known to have the
    // member, since it throws on an array or a number and inserts a null for a missing key.
    if (object.is_discarded()) {
        reason = "not JSON";
    } else if (!object.is_object()) {
        reason = "not a JSON object";
    } else if (!object.contains("type") || !object["type"].is_string()) {
        reason = "no \"type\" member";
    } else {
        return object;
    }
    return std::nullopt;
}

// Each line of the file that holds an object of the given type, parsed, in
// order; lines that are no such object are passed over (unreadable_lines
// names them).
template <class Each>
void for_each_object(std::string_view file_text, std::string_view type, Each each) {
    // The callback returns true on each path, so the walk goes on to the end of the text even when
    // the caller already has what it wants.
    for_each_line(file_text, [&](std::string_view line, std::size_t) {
        std::string reason;
        if (is_blank(line)) return true;
        if (auto object = object_of(line, reason); object && (*object)["type"] == type) each(line, *object);
        return true;
    });
}

// Needs a member for each class in all_run_classes, under the name write_counts gives it; at
// throws when one is missing. A class added to that list makes older counts without its member
// fail here, unless it is treated as optional like "contended".
ClassCounts counts_from(const nlohmann::json& object) {
    ClassCounts counts;
    for (const RunClass run_class : all_run_classes) {
        counts.add(run_class, object.at(std::string(class_name(run_class))).get<std::uint64_t>());
    }
    // Records written before contention was counted have none.
    if (const auto contended = object.find("contended"); contended != object.end()) {
        counts.add_contended(contended->get<std::uint64_t>());
    }
    return counts;
}

// Equal ends are allowed: 5 and 5 is a range of a single gap, while 6 and 5 throws. The check runs
// before a GapTally is built from the range.
GapRange range_from(const nlohmann::json& object) {
    const GapRange range{object.at("gap_min_ms").get<std::uint32_t>(), object.at("gap_max_ms").get<std::uint32_t>()};
    if (range.min_ms > range.max_ms) throw std::out_of_range("gap_min_ms is above gap_max_ms");
    return range;
}

// Serves a campaign line as well as a campaign nested in a summary or a run, so it does not look
// at "type", which the nested ones lack.
Campaign campaign_from_object(const nlohmann::json& object) {
    Campaign campaign;
    campaign.id = object.at("campaign_id").get<std::string>();
    campaign.seed = object.at("seed").get<std::uint64_t>();
    campaign.strategy = object.at("strategy").get<std::string>();
    campaign.command_line = object.at("command_line").get<std::string>();
    campaign.product = object.at("product").get<std::string>();
    campaign.started = object.at("started").get<std::string>();
    campaign.gap = range_from(object);
    // Absent and null both leave the environment unset. An empty object is a different answer: a
    // recorded environment with no names in it.
    if (const auto environment = object.find("environment"); environment != object.end() && !environment->is_null()) {
        campaign.environment = environment->get<EnvironmentDigest>();
    }
    return campaign;
}

// The environment of the campaign a run object belongs to: its own
// "campaign" member's (a kept run.json), else the file's campaign object's;
// none when neither records one.
std::optional<EnvironmentDigest> recorded_environment(std::string_view file_text, const nlohmann::json& run) {
    try {
        // A "campaign" member that is an object settles the answer, even when it holds no
        // environment. The file's campaign line is looked up only for a run without such a member.
        if (const auto campaign = run.find("campaign"); campaign != run.end() && campaign->is_object()) {
            return campaign_from_object(*campaign).environment;
        }
        if (const auto line = first_object(file_text, "campaign")) return campaign_from_line(*line).environment;
    } catch (const std::exception&) {}  // a campaign that cannot be read records nothing to compare
    return std::nullopt;
}

// Rebuilds the tally from the gap range and the counts of each bucket. The totals, seeds and bound
// in the file are not read, because summary_json derives them again from the tally and the
// campaigns.
Summary summary_from_object(const nlohmann::json& object) {
    Summary summary{GapTally(range_from(object)), {}, {}};
    for (const auto& campaign : object.at("campaigns")) summary.campaigns.push_back(campaign_from_object(campaign));
    const auto contended = object.find("contended");
    summary.contention_known = contended != object.end() && !contended->is_null();
    summary.end.interrupted = object.at("interrupted").get<bool>();
    summary.end.in_flight_dropped = object.at("in_flight_dropped").get<std::uint64_t>();
    if (!object.at("runs_to_first_violation").is_null()) {
        summary.end.runs_to_first_violation = object.at("runs_to_first_violation").get<std::uint64_t>();
    }
    const auto& buckets = object.at("buckets");
    auto& tally_buckets = summary.tally.buckets();
    // The tally has already laid out its buckets from the gap range, so the file must agree in
    // their number and in both ends of each. Otherwise counts would be credited to the wrong gaps:
    // a recorded bucket of 0 to 4 ms cannot fill one of 0 to 9 ms.
    if (buckets.size() != tally_buckets.size()) throw std::out_of_range("the buckets do not fit the gap range");
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        if (buckets[k].at("first_ms").get<std::uint32_t>() != tally_buckets[k].first_ms ||
            buckets[k].at("last_ms").get<std::uint32_t>() != tally_buckets[k].last_ms) {
            throw std::out_of_range("the buckets do not fit the gap range");
        }
        tally_buckets[k].counts = counts_from(buckets[k]);
    }
    if (const auto rows = object.find("rows"); rows != object.end() && !rows->is_null()) {
        // The axis is read only when there are rows, as the writer puts both in together. Gap is
        // refused because the buckets already hold the counts by gap.
        const auto axis = axis_from_name(object.at("axis").get<std::string>());
        if (!axis || *axis == RowAxis::Gap) throw std::out_of_range("unknown axis of the rows");
        summary.rows.emplace(*axis);
        for (const auto& row : *rows) {
            const RowKey key{row.at("label").get<std::string>(), row.at("order").get<std::uint32_t>()};
            summary.rows->add(key, counts_from(row));
        }
    }
    if (const auto explored = object.find("exploration"); explored != object.end() && !explored->is_null()) {
        ExplorationProgress progress;
        progress.listener_calls = explored->at("listener_calls").get<std::uint64_t>();
        progress.hook_calls = explored->at("hook_calls").get<std::uint64_t>();
        progress.one_hold_total = explored->at("one_hold_total").get<std::uint64_t>();
        progress.one_hold_judged = explored->at("one_hold_judged").get<std::uint64_t>();
        progress.one_hold_violated = explored->at("one_hold_violated").get<std::uint64_t>();
        // Records written before unreached holds and unseen claims were told apart have neither.
        progress.one_hold_unreached = explored->value("one_hold_unreached", std::uint64_t{0});
        // The exploration object has no member of its own for unseen claims, so they are recovered
        // from the wording of the reason. The stored "complete" is not read, as complete() answers
        // from the progress.
        if (const auto reason = explored->find("reason"); reason != explored->end() && reason->is_string()) {
            read_unseen_claims(progress, reason->get<std::string>());
        }
        summary.exploration = progress;
    }
    return summary;
}

// Tries the kinds by number, from 0 to HoldFailed, and compares names. This relies on kinds
// numbered without gaps and on HoldFailed being the last: one placed after it would not be found,
// and run_from_object would skip its events.
std::optional<race_check::TimelineEventKind> event_kind_from_name(std::string_view name) {
    for (int k = 0; k <= static_cast<int>(race_check::TimelineEventKind::HoldFailed); ++k) {
        const auto kind = static_cast<race_check::TimelineEventKind>(k);
        if (race_check::timeline_event_name(kind) == name) return kind;
    }
    return std::nullopt;
}

// Null comes back as no value, matching what optional_seconds writes. A number is read as
// floating-point seconds, so 0.25 becomes a quarter of a second in the unit Elapsed counts in.
std::optional<race_check::RaceObservation::Elapsed> seconds_from(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return std::chrono::duration_cast<race_check::RaceObservation::Elapsed>(
        std::chrono::duration<double>(value.get<double>()));
}

// Throws when a needed member is missing or ill-typed, or when the class is unknown. The class is
// taken as recorded and not judged again: the file holds how often the body occurred in each
// output, not the outputs themselves.
RunRecord run_from_object(const nlohmann::json& object) {
    RunRecord record;
    record.index = object.at("index").get<std::uint64_t>();
    record.gap = std::chrono::milliseconds(object.at("gap_ms").get<std::uint64_t>());
    const auto run_class = class_from_name(object.at("class").get<std::string>());
    if (!run_class) throw std::out_of_range("unknown class");
    record.run_class = *run_class;
    auto& seen = record.observation;
    // An unknown stage is tolerated, unlike an unknown class: the observation keeps its default
    // stage.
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
    // These four members must be present, though each may be null; at throws for a missing one,
    // where info_waited falls back to null.
    seen.send_exited = seconds_from(seconds.at("send_exited"));
    seen.hook_started = seconds_from(seconds.at("hook_started"));
    seen.hook_exited = seconds_from(seconds.at("hook_exited"));
    seen.finished = seconds_from(seconds.at("finished"));
    // The timeline starts at the clock's zero point, so an event goes in at zero plus its recorded
    // microseconds: "us":1500 is placed 1500 microseconds after the start. It is created even when
    // the object has no "timeline", so a decoded record has one, if only an empty one.
    seen.timeline = std::make_shared<race_check::Timeline>(race_check::Timeline::Clock::time_point{});
    for (const auto& event : object.value("timeline", nlohmann::json::array())) {
        const auto kind = event_kind_from_name(event.at("event").get<std::string>());
        if (!kind) continue;  // a kind a later version added
        seen.timeline->record_at(*kind,
                                 race_check::Timeline::Clock::time_point{} +
                                     std::chrono::microseconds(event.at("us").get<std::int64_t>()),
                                 event.value("body", false));
    }
    if (const auto calls = object.find("calls"); calls != object.end() && !calls->is_null()) {
        seen.calls = call_trace_from_json(*calls);
    }
    std::string reason;
    // schedule_from_run_json takes text, so the parsed object is written out again for it. A
    // schedule that cannot be read does not cost the run: the reason is dropped and the record
    // keeps its default schedule.
    if (auto schedule = schedule_from_run_json(object.dump(), reason)) record.schedule = std::move(*schedule);
    return record;
}

}  // namespace

// Once set, value_or gives back the line already held, so later matches change nothing. A match
// vouches for the type only; decoding the line may still throw.
std::optional<std::string_view> first_object(std::string_view file_text, std::string_view type) {
    std::optional<std::string_view> first;
    for_each_object(file_text, type,
                    [&](std::string_view line, const nlohmann::json&) { first = first.value_or(line); });
    return first;
}

// Each match replaces the one before, so the summary nearest the end of the file wins.
std::optional<std::string_view> last_object(std::string_view file_text, std::string_view type) {
    std::optional<std::string_view> last;
    for_each_object(file_text, type, [&](std::string_view line, const nlohmann::json&) { last = line; });
    return last;
}

// Called without the flag object_of passes, parse throws on bad text. The type is not checked, so
// the caller picks the line by type first.
Campaign campaign_from_line(std::string_view line) { return campaign_from_object(nlohmann::json::parse(line)); }

Summary summary_from_line(std::string_view line) { return summary_from_object(nlohmann::json::parse(line)); }

std::vector<RunRecord> read_runs(std::string_view file_text) {
    std::vector<RunRecord> runs;
    for_each_object(file_text, "run", [&](std::string_view, const nlohmann::json& object) {
        // A run object without the members of a run is left out.
        try {
            // The try sits inside the callback, so one bad run does not end the walk. Decoding
            // finishes before push_back, so no half-filled record gets into the list.
            runs.push_back(run_from_object(object));
        } catch (const std::exception&) {}
    });
    return runs;
}

std::vector<UnreadableLine> unreadable_lines(std::string_view file_text) {
    std::vector<UnreadableLine> lines;
    std::size_t last = 0;
    for_each_line(file_text, [&](std::string_view line, std::size_t number) {
        std::string reason;
        if (!is_blank(line)) last = number;
        if (!is_blank(line) && !object_of(line, reason)) lines.push_back({number, reason, false});
        return true;
    });
    // Numbers only rise along the list, so its final entry is the only one that can be the last
    // line of the file that is not blank.
    if (!lines.empty() && lines.back().number == last) lines.back().last = true;
    return lines;
}

std::string unreadable_text(const std::string& file, const UnreadableLine& line) {
    return "'" + file + "' line " + std::to_string(line.number) + ": " + line.reason;
}

// Finds the run's line first, then checks its schedule and its class; the first step that fails
// gives the text returned instead of a run.
std::variant<RecordedRun, std::string> recorded_run(std::string_view file_text, std::uint64_t index) {
    std::optional<std::string_view> found;
    for_each_object(file_text, "run", [&](std::string_view line, const nlohmann::json& object) {
        const auto member = object.find("index");
        // The type is checked before the value, so an index that is text, negative or fractional
        // does not match. When two runs share an index, the first one is taken.
        if (!found && member != object.end() && member->is_number_unsigned() && *member == index) found = line;
    });
    if (!found) {
        const auto unreadable = unreadable_lines(file_text);
        if (unreadable.empty()) return "no run with index " + std::to_string(index);
        // The run may be on a line that cannot be read: a replay of it cannot go on.
        return "no run with index " + std::to_string(index) + " among the lines that can be read; line " +
               std::to_string(unreadable.front().number) + " is " + unreadable.front().reason;
    }
    // The schedule comes before the class, so a run lacking both is reported for its schedule.
    std::string reason;
    const auto schedule = schedule_from_run_json(*found, reason);
    if (!schedule) return "run " + std::to_string(index) + ": " + reason;
    const auto run = nlohmann::json::parse(*found);
    std::optional<RunClass> run_class;
    try {
        // A class that is missing, is not text or has an unknown name leaves run_class empty, and
        // the three cases share one message.
        run_class = class_from_name(run.at("class").get<std::string>());
    } catch (const std::exception&) {}
    if (!run_class) return "run " + std::to_string(index) + ": no known class";
    return RecordedRun{*schedule, *run_class, recorded_environment(file_text, run)};
}

}  // namespace stress
