/*
 * Builds the text of the campaign, run and summary lines of a --json file. Each line is a
 * JsonObject filled member by member; nested arrays and objects are built as strings first and put
 * in with raw as finished JSON, so a helper that returned malformed text would spoil the whole
 * line. Campaign fields and counts go through shared helpers and so look the same wherever they
 * are nested. Member names and the use of null form a contract with the decoders in
 * record_reading.cpp, which look members up by name and throw when a needed one is missing.
 */
#include "stress/records/record_writing.hpp"

#include "race_check/verdict.hpp"
#include "runner/text/decimal.hpp"
#include "runner/text/json_escape.hpp"
#include "runner/text/json_object.hpp"
#include "runner/text/utf8.hpp"
#include "stress/plan/call_holds_json.hpp"
#include "stress/plan/schedule_json.hpp"
#include "stress/records/race_stage_names.hpp"
#include "stress/report/binomial_bound.hpp"
#include "stress/report/race_window.hpp"

namespace stress {

using runner::JsonObject;

namespace {

// The start of a product's standard error that a record keeps.
constexpr std::size_t stderr_kept = 1024;

// "[a,b,...]" of the items, each written by `write`.
template <class Items, class Write>
std::string array_of(const Items& items, Write write) {
    // The opening bracket is the one character present before the first item, so a longer text
    // means a comma is due: items 1 and 2 grow it from "[" to "[1" to "[1,2", and no items give
    // "[]". This needs `write` to append something for each item.
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1) out += ',';
        write(out, item);
    }
    return out + "]";
}

// The result goes in through raw, so a missing code becomes a bare null and not the text "null";
// run_from_object tells the two apart with is_null.
std::string optional_code(const std::optional<int>& code) { return code ? std::to_string(*code) : "null"; }

// Gives null for a missing time, which seconds_from turns back into no value.
std::string optional_seconds(const std::optional<race_check::RaceObservation::Elapsed>& elapsed) {
    return elapsed ? runner::seconds_decimal(*elapsed) : "null";
}

// The counts by kind and, when the summary knows it, "contended": the judged
// runs in which the claims met.
void write_counts(JsonObject& object, const ClassCounts& counts, bool contention_known) {
    // The class names are the member names, and counts_from looks them up by the same class_name.
    // A class with a count of zero is written too, since the reader needs each one.
    for (const RunClass run_class : all_run_classes) object.integer(class_name(run_class), counts[run_class]);
    if (contention_known) object.integer("contended", counts.contended());
}

// {"NAME":"hash",...} in the order of the names; a name that is not UTF-8 is
// written repaired, so the line stays JSON.
std::string environment_object(const EnvironmentDigest& environment) {
    std::string out = "{";
    // Only the name is repaired and escaped. The hash goes in as it is, so it must hold no quote,
    // backslash or control character; the hex digits it is made of meet that.
    for (const auto& [name, hash] : environment) {
        if (out.size() > 1) out += ',';
        out += '"';
        runner::append_json_escaped(out, runner::to_utf8_lossy(name));
        out += "\":\"" + hash + '"';
    }
    return out + "}";
}

// Shared by the campaign line and the nested form, so a field added here shows up in both. An
// unset environment writes no member at all, which the reader takes as not recorded.
void write_campaign_fields(JsonObject& object, const Campaign& campaign) {
    object.text("campaign_id", campaign.id)
        .integer("seed", campaign.seed)
        .text("strategy", campaign.strategy)
        .text("command_line", campaign.command_line)
        .text("product", campaign.product)
        .text("started", campaign.started)
        .integer("gap_min_ms", campaign.gap.min_ms)
        .integer("gap_max_ms", campaign.gap.max_ms);
    if (campaign.environment) object.raw("environment", environment_object(*campaign.environment));
}

// The nested form, without "type": the member or array that holds it already says what it is.
std::string campaign_object(const Campaign& campaign) {
    JsonObject object;
    write_campaign_fields(object, campaign);
    return object.str();
}

std::string timeline_json(const race_check::Timeline& timeline) {
    return array_of(timeline.events(), [](std::string& out, const race_check::TimelineEvent& event) {
        JsonObject object;
        object.word("event", race_check::timeline_event_name(event.kind)).integer("us", event.at.count());
        // Written only when true; the reader takes an absent "body" as false.
        if (event.body) object.boolean("body", true);
        out += object.str();
    });
}

// Why the enumeration is not complete, or null.
std::string reason_json(const ExplorationProgress& progress) {
    // The reason is quoted without escaping, so incompleteness_reason must return text that needs
    // none. Its wording is also read back: summary_from_object passes it to read_unseen_claims, so
    // the two have to change together.
    const auto reason = incompleteness_reason(progress);
    return reason ? "\"" + std::string(*reason) + "\"" : "null";
}

// Judged runs: those that could show a violation.
std::uint64_t judged(const ClassCounts& counts) { return counts.total() - counts.other(); }

}  // namespace

std::string campaign_json(const Campaign& campaign) {
    JsonObject object;
    object.word("type", "campaign");
    write_campaign_fields(object, campaign);
    return object.str();
}

// A send that failed is named even when the hook failed as well; the hook is named otherwise. A
// command without an exit code counts as status 0, so no send code and a hook code of 3 give
// "hook-check exited with status 3".
std::string product_failure_text(const race_check::RaceObservation& observation) {
    const bool send_failed = observation.send_exit_code.value_or(0) != 0;
    const int code = send_failed ? *observation.send_exit_code : observation.hook_exit_code.value_or(0);
    const std::string& err = send_failed ? observation.send_stderr : observation.hook_stderr;
    std::string text = std::string(send_failed ? "send" : "hook-check") + " exited with status " + std::to_string(code);
    if (err.empty()) return text;
    // The cut is counted in bytes: 1500 bytes of standard error keep the first 1024 and end with
    // "[476 more bytes]", while exactly 1024 are kept whole with no such note.
    text += "; stderr: " + err.substr(0, stderr_kept);
    if (err.size() > stderr_kept) text += " [" + std::to_string(err.size() - stderr_kept) + " more bytes]";
    return text;
}

// The outputs themselves are not written, only how often the body occurs in each, so a record read
// back cannot be judged afresh from its line.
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
    // A failure text the record already carries comes first. That includes a product failure read
    // back from a file, whose standard error is no longer there to build the text from.
    if (record.failure) {
        object.text("failure", *record.failure);
    } else if (record.run_class == RunClass::ProductFailure) {
        object.text("failure", product_failure_text(seen));
    } else {
        object.raw("failure", "null");
    }
    // A time that is not known is written as null and not left out, because run_from_object
    // requires the last four members to be present.
    const std::string times = JsonObject()
                                  .raw("info_waited", optional_seconds(seen.info_waited))
                                  .raw("send_exited", optional_seconds(seen.send_exited))
                                  .raw("hook_started", optional_seconds(seen.hook_started))
                                  .raw("hook_exited", optional_seconds(seen.hook_exited))
                                  .raw("finished", optional_seconds(seen.finished))
                                  .str();
    object.raw("seconds", times).raw("schedule", schedule_json(record.schedule));
    if (seen.timeline) {
        object.raw("timeline", timeline_json(*seen.timeline)).integer("timeline_dropped", seen.timeline->dropped());
    }
    // Without a call trace both members are absent. With one, "race_window" is there in any case,
    // and null says that race_window_text found no window to describe.
    if (seen.calls) {
        const auto window = race_window_text(*seen.calls, record.run_class);
        object.raw("calls", call_trace_json(*seen.calls));
        if (window) {
            object.text("race_window", *window);
        } else {
            object.raw("race_window", "null");
        }
    }
    // With the campaign inside it, a run stands on its own: recorded_environment reads the
    // environment from this member before it turns to a campaign line.
    if (campaign) object.raw("campaign", campaign_object(*campaign));
    return object.str();
}

// The overall figures are derived from the tally at each call, so they agree with the buckets
// written beside them. A summary read back and written again goes through the same sums.
std::string summary_json(const Summary& summary) {
    const ClassCounts totals = summary.tally.totals();
    const bool known = summary.contention_known;
    JsonObject total_object;
    write_counts(total_object, totals, known);

    const auto buckets = array_of(summary.tally.buckets(), [known](std::string& out, const GapBucket& bucket) {
        JsonObject bucket_object;
        bucket_object.integer("first_ms", bucket.first_ms).integer("last_ms", bucket.last_ms);
        write_counts(bucket_object, bucket.counts, known);
        out += bucket_object.str();
    });

    // Unknown contention stays an empty optional and not 0, which would claim that the claims met
    // in no run. It reaches the file as null, and the reader sets contention_known from that.
    const auto contended = known ? std::optional(totals.contended()) : std::nullopt;
    // The violations are weighed against the runs bounded_runs picks from these two counts, not
    // against the total, which includes runs that could not have shown a violation.
    const auto bounded = bounded_runs(judged(totals), contended);
    const auto bound = violation_bound(totals.violations(), bounded);
    // The kind also depends on whether a first violation was recorded, so that a campaign that
    // stopped there can be told from one of a fixed length.
    const std::string bound_text =
        JsonObject()
            .word("kind", bound_kind(totals.violations(), bounded, summary.end.runs_to_first_violation.has_value()))
            .number("confidence", confidence)
            .number("estimate", bound.estimate)
            .number("lower", bound.lower)
            .number("upper", bound.upper)
            .str();

    const auto& end = summary.end;
    JsonObject object;
    object.word("type", "summary")
        .raw("campaigns",
             array_of(summary.campaigns,
                      [](std::string& text, const Campaign& campaign) { text += campaign_object(campaign); }))
        .integer("gap_min_ms", summary.tally.range().min_ms)
        .integer("gap_max_ms", summary.tally.range().max_ms)
        .raw("seeds",
             array_of(summary.campaigns,
                      [](std::string& text, const Campaign& campaign) { text += std::to_string(campaign.seed); }))
        .integer("runs", totals.total())
        .integer("violations", totals.violations())
        .raw("contended", contended ? std::to_string(*contended) : "null")
        .boolean("interrupted", end.interrupted)
        .integer("in_flight_dropped", end.in_flight_dropped)
        .raw("runs_to_first_violation",
             end.runs_to_first_violation ? std::to_string(*end.runs_to_first_violation) : "null")
        .raw("totals", total_object.str())
        .raw("buckets", buckets)
        .raw("bound", bound_text);
    // The axis and the rows are written together or not at all; the reader asks for the axis as
    // soon as it finds rows.
    if (summary.rows) {
        object.word("axis", axis_name(summary.rows->axis()))
            .raw("rows", array_of(summary.rows->rows(), [known](std::string& out, const RunRow& row) {
                     JsonObject row_object;
                     row_object.text("label", row.label).integer("order", row.order);
                     write_counts(row_object, row.counts, known);
                     out += row_object.str();
                 }));
    }
    // "complete" and "reason" are worked out from the progress at the time of writing; the counts
    // beside them are stored as they stand.
    if (const auto& explored = summary.exploration) {
        object.raw("exploration", JsonObject()
                                      .integer("listener_calls", explored->listener_calls)
                                      .integer("hook_calls", explored->hook_calls)
                                      .integer("one_hold_total", explored->one_hold_total)
                                      .integer("one_hold_judged", explored->one_hold_judged)
                                      .integer("one_hold_violated", explored->one_hold_violated)
                                      .integer("one_hold_unreached", explored->one_hold_unreached)
                                      .boolean("complete", explored->complete())
                                      .raw("reason", reason_json(*explored))
                                      .str());
    }
    return object.str();
}

}  // namespace stress
