// Runs counted by kind in rows along what the campaign's strategy varies:
// under uniform the gap between send's exit and hook-check's start (the
// GapTally's buckets), under aligned the listener's slice (in microsecond
// ranges, the measuring runs in a row of their own), under call-hold the
// call a claimant was held at (a row per held call, and one per kind of
// recording run). The final table and the chart are drawn from these rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stress/records/types/classification.hpp"
#include "stress/records/types/recorded_schedule.hpp"
#include "stress/report/gap_tally.hpp"

namespace stress {

// What the rows are of.
enum class RowAxis { Gap, Slice, HeldCall };

RowAxis axis_of(Strategy strategy);
// The axis's name in the summary object: "gap", "slice", "held_call".
std::string_view axis_name(RowAxis axis);
std::optional<RowAxis> axis_from_name(std::string_view name);
// The table's first heading: "gap ms", "slice µs", "held call".
std::string_view axis_heading(RowAxis axis);
// The chart's axis title: "gap between send and hook-check (ms)", ...
std::string_view axis_title(RowAxis axis);
// What the chart's heading says its runs are by: "gap", "slice", "held call".
std::string_view axis_noun(RowAxis axis);

// The row of a run under the slice or held-call axis, from its schedule:
// "measuring" or a slice range ("100-199", "50000+"); "recording: listener
// first", "recording: hook-check first", "listener before `X`", "hook-check
// before `Y`", "listener before `X`, hook-check before `Y`" (a call after the
// first of its kind with its number: "`X` (#2)"), and for the runs of a
// call-hold campaign gone aligned "aligned: measuring", "aligned: 100-199
// µs". `order`: where the row
// stands among the rows (lower first; held calls share one and are ordered
// by their counts).
struct RowKey {
    std::string label;
    std::uint32_t order = 0;
    bool operator==(const RowKey&) const = default;
};
RowKey row_key(RowAxis axis, const race_check::PacingPlan& schedule);

// The label of the row the runs beyond the held calls shown are added up in.
inline constexpr std::string_view other_holds_label = "other holds";
// The most held-call rows a table or chart shows; the rest are added up as other holds.
inline constexpr std::size_t held_call_rows_shown = 12;

struct RunRow {
    std::string label;
    std::uint32_t order = 0;
    ClassCounts counts;
    bool operator==(const RunRow&) const = default;
};

// Runs counted by row label under the slice or held-call axis.
class RowTally {
public:
    explicit RowTally(RowAxis axis) : axis_(axis) {}
    RowAxis axis() const { return axis_; }
    void add(const RowKey& key, RunClass run_class, std::uint64_t count = 1);
    void add(const RowKey& key, const ClassCounts& counts);
    // Adds another tally's rows by label; false (and nothing added) when its axis differs.
    bool merge(const RowTally& other);
    // Every row with a run, in the order of `order`, then label.
    std::vector<RunRow> rows() const;

private:
    RowAxis axis_;
    std::map<std::string, RunRow> rows_;
};

// The rows a table or chart shows: the heading and axis of its axis, and its
// rows (under uniform every gap bucket, empty ones too; under aligned the
// slices with runs; under call-hold the recording rows, then the held calls
// with the most violations, then the most runs, at most held_call_rows_shown
// of them, the rest added up as other holds, then any aligned runs by slice).
struct TableRows {
    RowAxis axis = RowAxis::Gap;
    std::string heading;
    std::string axis_title;
    std::vector<RunRow> rows;
    bool contention_known = true;  // the counts say in which runs the claims met
    ClassCounts totals() const;
};

TableRows table_rows(const GapTally& gaps);
TableRows table_rows(const RowTally& rows);

}  // namespace stress
