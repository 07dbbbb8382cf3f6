/*
 * Sorts runs into labelled rows and picks the rows a table or chart shows. row_key turns a run's
 * schedule into a label and an order, RowTally adds up counts under that label, and table_rows
 * arranges the result for display. The order numbers carry the grouping: table_rows tells
 * recording rows, held calls, other holds and aligned runs apart by them, not by their labels. Gap
 * buckets skip the tally and come straight from GapTally.
 */
#include "stress/report/run_rows.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <variant>

#include "stress/report/run_text.hpp"

namespace stress {

namespace {

// The slice ranges' first microseconds, in a 1-2-5 series: a slice learned
// for one product may be tens of microseconds, for another tens of milliseconds.
constexpr std::array<std::int64_t, 11> slice_starts{0, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000};

// The most rows a held-call tally keeps apart, the other holds' among them.
constexpr std::size_t rows_kept = 256;

// Rows of the held-call axis, in this order; the runs of a campaign gone
// aligned (a claim its calls could not show) last, by slice from
// `aligned_runs` on.
enum HeldCallOrder : std::uint32_t { listener_first, hook_first, held_call, other_holds, aligned_runs = 16 };

RowKey slice_key(const race_check::PacingPlan& schedule) {
    const auto& hold = schedule.listener_hold;
    if (!hold || hold->slice.count() <= 0) return {"measuring", 0};
    // Searches down from the last range for the first start not above the slice. The slice is
    // above 0 here and the first start is 0, so k cannot run below 0. A slice of 150 stops at k =
    // 2 and gives "100-199"; 60000 stops at once and gives "50000+".
    std::size_t k = slice_starts.size() - 1;
    while (hold->slice.count() < slice_starts[k]) --k;
    const std::string first = std::to_string(slice_starts[k]);
    const std::string label =
        k + 1 < slice_starts.size() ? first + "-" + std::to_string(slice_starts[k + 1] - 1) : first + "+";
    // One is added because order 0 belongs to the measuring row. The order also keeps ranges in
    // numeric sequence, which sorting by label would not.
    return {label, static_cast<std::uint32_t>(k + 1)};
}

RowKey held_call_key(const race_check::PacingPlan& schedule) {
    // A listener hold without call holds marks a run gone aligned. This test must come before the
    // next one, which would otherwise count such a run as "nothing held".
    if (!schedule.call_holds && schedule.listener_hold) {
        const RowKey slice = slice_key(schedule);
        // Slice orders run from 0 to 11, so these rows take 16 to 27 and stay clear of the other
        // kinds. The unit is added only to a range, not to "measuring".
        return {"aligned: " + slice.label + (slice.order > 0 ? " µs" : ""), aligned_runs + slice.order};
    }
    if (!schedule.call_holds) return {"nothing held", listener_first};
    const auto run = race_check::call_hold_run(*schedule.call_holds);
    if (std::holds_alternative<race_check::ListenerFirstRecording>(run))
        return {"recording: listener first", listener_first};
    if (std::holds_alternative<race_check::HookFirstRecording>(run)) return {"recording: hook-check first", hook_first};
    if (const auto* held = std::get_if<race_check::ListenerHeldAt>(&run)) {
        return {"listener before " + call_ref_text(held->call), held_call};
    }
    if (const auto* held = std::get_if<race_check::HookHeldAt>(&run)) {
        return {"hook-check before " + call_ref_text(held->call), held_call};
    }
    // Takes the alternative left over after the four tests above; std::get throws if the variant
    // holds another, so a new kind of run needs its own branch before this.
    const auto& both = std::get<race_check::BothHeldAt>(run);
    return {"listener before " + call_ref_text(both.listener) + ", hook-check before " + call_ref_text(both.hook),
            held_call};
}

// Each axis's words, in the order of RowAxis: its name in the summary, what a
// chart's runs are by, the table's heading, and the chart's axis title.
struct AxisWords {
    std::string_view name, noun, heading, title;
};
constexpr std::array<AxisWords, 3> axis_words{{
    {"gap", "gap", "gap ms", "gap between send and hook-check (ms)"},
    {"slice", "slice", "slice µs", "the listener's slice after send (µs)"},
    {"held_call", "held call", "held call", "the call a claimant was held at"},
}};

// The enum's value is the index, so a new axis needs its words at the same position in the array.
const AxisWords& words_of(RowAxis axis) { return axis_words[static_cast<std::size_t>(axis)]; }

}  // namespace

RowAxis axis_of(Strategy strategy) {
    switch (strategy) {
        case Strategy::Uniform: return RowAxis::Gap;
        case Strategy::Aligned: return RowAxis::Slice;
        case Strategy::CallHold: return RowAxis::HeldCall;
    }
    return RowAxis::Gap;
}

std::string_view axis_name(RowAxis axis) { return words_of(axis).name; }

std::optional<RowAxis> axis_from_name(std::string_view name) {
    // The axes are listed by hand: one missing here could be written by axis_name but not read
    // back.
    for (const RowAxis axis : {RowAxis::Gap, RowAxis::Slice, RowAxis::HeldCall}) {
        if (axis_name(axis) == name) return axis;
    }
    return std::nullopt;
}

std::string_view axis_noun(RowAxis axis) { return words_of(axis).noun; }

std::string_view axis_heading(RowAxis axis) { return words_of(axis).heading; }

std::string_view axis_title(RowAxis axis) { return words_of(axis).title; }

RowKey row_key(RowAxis axis, const race_check::PacingPlan& schedule) {
    // Every axis other than the held call is keyed by slice, Gap included, so gap rows should come
    // from GapTally instead.
    return axis == RowAxis::HeldCall ? held_call_key(schedule) : slice_key(schedule);
}

void RowTally::add(const RowKey& key, RunClass run_class, std::uint64_t count) {
    ClassCounts counts;
    counts.add(run_class, count);
    add(key, counts);
}

void RowTally::add(const RowKey& key, const ClassCounts& counts) {
    // A product with many calls gives many two-hold rows: past a bound they are added up at once.
    if (axis_ == RowAxis::HeldCall && rows_.size() >= rows_kept && key.label != other_holds_label &&
        !rows_.contains(key.label)) {
        // Calls itself once at most, since the label is now the one the test above lets through.
        // Labels that already have a row keep counting there.
        add({std::string(other_holds_label), other_holds}, counts);
        return;
    }
    // An existing row is left in place and only its counts grow, so the order first given for a
    // label stays.
    auto& row = rows_.try_emplace(key.label, RunRow{key.label, key.order, {}}).first->second;
    row.counts += counts;
}

bool RowTally::merge(const RowTally& other) {
    if (other.axis_ != axis_) return false;
    // Goes through add so the bound on held-call rows holds for merged tallies too. Past it, which
    // labels keep a row depends on the order of merging, but the total count does not.
    for (const auto& [label, row] : other.rows_) add({label, row.order}, row.counts);
    return true;
}

std::vector<RunRow> RowTally::rows() const {
    std::vector<RunRow> rows;
    for (const auto& [label, row] : rows_) rows.push_back(row);
    // The map yields rows by label, and a stable sort keeps that sequence among rows of equal
    // order.
    std::stable_sort(rows.begin(), rows.end(), [](const RunRow& a, const RunRow& b) { return a.order < b.order; });
    return rows;
}

ClassCounts TableRows::totals() const {
    ClassCounts sum;
    for (const auto& row : rows) sum += row.counts;
    return sum;
}

TableRows table_rows(const GapTally& gaps) {
    TableRows table{RowAxis::Gap, std::string(axis_heading(RowAxis::Gap)), std::string(axis_title(RowAxis::Gap)), {}};
    // The buckets keep the sequence the tally gives them, so order stays 0 and no sorting follows.
    for (const auto& bucket : gaps.buckets()) table.rows.push_back({bucket_label(bucket), 0, bucket.counts});
    return table;
}

TableRows table_rows(const RowTally& tally) {
    TableRows table{tally.axis(), std::string(axis_heading(tally.axis())), std::string(axis_title(tally.axis())), {}};
    std::vector<RunRow> held;
    std::vector<RunRow> aligned;
    RunRow others{std::string(other_holds_label), other_holds, {}};
    // rows() returns a fresh vector, so moving rows out of it leaves the tally unchanged.
    for (auto& row : tally.rows()) {
        if (tally.axis() != RowAxis::HeldCall || row.order < held_call) {
            table.rows.push_back(std::move(row));
        } else if (row.order == held_call) {
            held.push_back(std::move(row));
        } else if (row.order >= aligned_runs) {
            aligned.push_back(std::move(row));
        } else {
            // What is left has an order between held_call and aligned_runs: the row that
            // RowTally::add filled past its bound. It joins the holds cut off below, so only one
            // such row appears.
            others.counts += row.counts;
        }
    }
    // The held calls that broke exactly-once most, then those run most.
    std::stable_sort(held.begin(), held.end(), [](const RunRow& a, const RunRow& b) {
        // Violations are compared first and runs only on a tie: 2 violations in 5 runs come before
        // 1 in 90. Full ties stay in label order.
        return std::tuple(a.counts.violations(), a.counts.total()) >
               std::tuple(b.counts.violations(), b.counts.total());
    });
    for (std::size_t k = 0; k < held.size(); ++k) {
        if (k < held_call_rows_shown) {
            table.rows.push_back(std::move(held[k]));
        } else {
            // With 15 held calls, 12 are shown and the other 3 are added here, so the table's
            // totals still count each run.
            others.counts += held[k].counts;
        }
    }
    if (others.counts.total() > 0) table.rows.push_back(std::move(others));
    table.rows.insert(table.rows.end(), aligned.begin(), aligned.end());
    return table;
}

}  // namespace stress
