/*
 * Converts a campaign summary to one JSON object and back. Writing derives the totals, the bound
 * and the completeness of an exploration from the tally and the progress; reading ignores those
 * derived members and restores only what they are computed from. The gap range fixes the layout of
 * the buckets, so the reader builds an empty tally from it first and then fills in the counts.
 * Whether contention is known is decided once for a summary and applies to its totals, buckets and
 * rows alike.
 */
#include "stress/records/summary_codec.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "runner/text/json_object.hpp"
#include "stress/records/campaign_codec.hpp"
#include "stress/records/json_array.hpp"
#include "stress/report/binomial_bound.hpp"

namespace stress {

using runner::JsonObject;

namespace {

// The counts by kind and, when the summary knows it, "contended": the judged
// runs in which the claims met.
void write_counts(JsonObject& object, const ClassCounts& counts, bool contention_known) {
    // counts_from looks up the same class names from the same list, so a class added to
    // all_run_classes becomes a required member of every counts object that is read.
    for (const RunClass run_class : all_run_classes) object.integer(class_name(run_class), counts[run_class]);
    if (contention_known) object.integer("contended", counts.contended());
}

// Throws when the count of any class is missing. A missing "contended" adds nothing, and it is the
// summary's contention_known that tells this apart from a true zero.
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

// Why the enumeration is not complete, or null.
std::string reason_json(const ExplorationProgress& progress) {
    // The reason is put between quotes without escaping, so its texts must contain no quotes,
    // backslashes or control characters.
    const auto reason = incompleteness_reason(progress);
    return reason ? "\"" + std::string(*reason) + "\"" : "null";
}

// The runs that could show a violation.
std::uint64_t judged_runs(const ClassCounts& counts) { return counts.total() - counts.other(); }

}  // namespace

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

    // Unknown contention is passed on as no value rather than as 0, which would claim that the
    // claims never met.
    const auto contended = known ? std::optional(totals.contended()) : std::nullopt;
    // With 100 runs of which 5 are counted as other, judged_runs gives 95. The resulting number of
    // runs goes to both violation_bound and bound_kind, so that the interval and its kind describe
    // the same runs.
    const auto bounded = bounded_runs(judged_runs(totals), contended);
    const auto bound = violation_bound(totals.violations(), bounded);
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
    // "runs" and "violations" repeat what the totals say, for readers that want the headline
    // figures alone; summary_from_json takes neither, as the buckets yield them again.
    object.word("type", "summary")
        .raw("campaigns",
             array_of(summary.campaigns,
                      [](std::string& text, const Campaign& campaign) { text += campaign_member_json(campaign); }))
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
    // "axis" and "rows" are written together or not at all, and the reader requires the axis once
    // it finds rows.
    if (summary.rows) {
        object.word("axis", axis_name(summary.rows->axis()))
            .raw("rows", array_of(summary.rows->rows(), [known](std::string& out, const RunRow& row) {
                     JsonObject row_object;
                     row_object.text("label", row.label).integer("order", row.order);
                     write_counts(row_object, row.counts, known);
                     out += row_object.str();
                 }));
    }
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

Summary summary_from_json(const nlohmann::json& object) {
    // The tally lays out its buckets from the range alone; the recorded buckets must then match
    // that layout.
    Summary summary{GapTally(gap_range_from_json(object)), {}, {}};
    for (const auto& campaign : object.at("campaigns")) summary.campaigns.push_back(campaign_from_json(campaign));
    // A missing member and a null both mean that contention was not counted. Only a number makes
    // it known, and a 0 is such a number.
    const auto contended = object.find("contended");
    summary.contention_known = contended != object.end() && !contended->is_null();
    summary.end.interrupted = object.at("interrupted").get<bool>();
    summary.end.in_flight_dropped = object.at("in_flight_dropped").get<std::uint64_t>();
    if (!object.at("runs_to_first_violation").is_null()) {
        summary.end.runs_to_first_violation = object.at("runs_to_first_violation").get<std::uint64_t>();
    }
    const auto& buckets = object.at("buckets");
    auto& tally_buckets = summary.tally.buckets();
    // This must come before the loop, which indexes both lists by k up to the size of the recorded
    // one.
    if (buckets.size() != tally_buckets.size()) throw std::out_of_range("the buckets do not fit the gap range");
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        // Equal sizes are not enough: a bucket with other edges would put its counts under the
        // wrong gaps, so both ends must agree before the counts are taken.
        if (buckets[k].at("first_ms").get<std::uint32_t>() != tally_buckets[k].first_ms ||
            buckets[k].at("last_ms").get<std::uint32_t>() != tally_buckets[k].last_ms) {
            throw std::out_of_range("the buckets do not fit the gap range");
        }
        tally_buckets[k].counts = counts_from(buckets[k]);
    }
    if (const auto rows = object.find("rows"); rows != object.end() && !rows->is_null()) {
        const auto axis = axis_from_name(object.at("axis").get<std::string>());
        // Counts by gap live in the buckets, so rows on the gap axis are refused just like an axis
        // with an unknown name.
        if (!axis || *axis == RowAxis::Gap) throw std::out_of_range("unknown axis of the rows");
        summary.rows.emplace(*axis);
        for (const auto& row : *rows) {
            const RowKey key{row.at("label").get<std::string>(), row.at("order").get<std::uint32_t>()};
            summary.rows->add(key, counts_from(row));
        }
    }
    // "complete" is not read, because ExplorationProgress computes it from its own state.
    if (const auto explored = object.find("exploration"); explored != object.end() && !explored->is_null()) {
        ExplorationProgress progress;
        progress.listener_calls = explored->at("listener_calls").get<std::uint64_t>();
        progress.hook_calls = explored->at("hook_calls").get<std::uint64_t>();
        progress.one_hold_total = explored->at("one_hold_total").get<std::uint64_t>();
        progress.one_hold_judged = explored->at("one_hold_judged").get<std::uint64_t>();
        progress.one_hold_violated = explored->at("one_hold_violated").get<std::uint64_t>();
        // Records written before unreached holds and unseen claims were told apart have neither.
        progress.one_hold_unreached = explored->value("one_hold_unreached", std::uint64_t{0});
        // The reason carries state that the counters do not: read_unseen_claims takes it back from
        // the text into the progress. The wording written by reason_json is therefore part of the
        // format. A null reason is skipped.
        if (const auto reason = explored->find("reason"); reason != explored->end() && reason->is_string()) {
            read_unseen_claims(progress, reason->get<std::string>());
        }
        summary.exploration = progress;
    }
    return summary;
}

// Text that is not valid JSON throws the parser's exception, which derives from std::exception
// like the errors of summary_from_json.
Summary summary_from_line(std::string_view line) { return summary_from_json(nlohmann::json::parse(line)); }

}  // namespace stress
