// The rows a campaign's table and chart are drawn in, along what its
// strategy varies: gap buckets, the listener's slice, or the held call.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tuple>

#include "stress/records/campaign_codec.hpp"
#include "stress/records/record_lines.hpp"
#include "stress/records/run_codec.hpp"
#include "stress/records/summary_codec.hpp"
#include "stress/records/summary_merging.hpp"
#include "stress/records/summary_rebuilding.hpp"
#include "stress/report/final_table.hpp"
#include "stress/report/run_rows.hpp"
#include "stress/report/summary.hpp"
#include "stress/report/svg_chart.hpp"

namespace stress {
namespace {

using race_check::CallHolds;
using race_check::CallRef;
using race_check::PacingPlan;
using race_check::TimedHold;
using std::chrono::microseconds;

// The slice stands negated in the hold's first value and as it is in the second, while the 1000 µs
// before it stay the same for every slice. A slice of 0 gives a hold of two zeros, which counts as
// a measuring run.
PacingPlan slice_of(std::int64_t slice_us) {
    return {microseconds(1000), {}, TimedHold{microseconds(-slice_us), microseconds(slice_us)}, std::nullopt};
}

// CallHolds is present even when neither side has a call. That is what makes a recording run: the
// plan belongs to call-hold but holds nobody at a call.
PacingPlan holding(std::optional<CallRef> listener, std::optional<CallRef> hook) {
    return {{}, {}, std::nullopt, CallHolds{std::move(listener), std::move(hook), microseconds(2'000'000)}};
}

// The number tells which occurrence of the call is meant. The first goes unmarked in a label, and
// the second gets "(#2)".
const CallRef rename_call{"renameat2 inbox/#.msg -> claimed/#.msg", 1};
const CallRef open_call{"openat inbox/#.msg", 2};

// A key is a label and an order. Ranges include their upper end, so 49 falls in 0-49 and 50 in
// 50-99. Rows of held calls all share order 2 and differ by label alone, which leaves their
// sequence to the tally. Holding the listener before any call gives a recording row by itself, but
// goes unmentioned in the label once hook-check is held at a call.
TEST(RunRows, EachRunsRowFollowsWhatItsStrategyVaries) {
    const struct {
        RowAxis axis;
        PacingPlan schedule;
        RowKey expected;
    } cases[] = {
        // aligned: the measuring runs apart, then the slice in microsecond ranges
        {RowAxis::Slice, PacingPlan{{}, {}, TimedHold{{}, {}}, std::nullopt}, {"measuring", 0}},
        {RowAxis::Slice, PacingPlan::after_gap(microseconds(3000)), {"measuring", 0}},
        {RowAxis::Slice, slice_of(1), {"0-49", 1}},
        {RowAxis::Slice, slice_of(49), {"0-49", 1}},
        {RowAxis::Slice, slice_of(50), {"50-99", 2}},
        {RowAxis::Slice, slice_of(412), {"200-499", 4}},
        {RowAxis::Slice, slice_of(1999), {"1000-1999", 6}},
        {RowAxis::Slice, slice_of(49'999), {"20000-49999", 10}},
        {RowAxis::Slice, slice_of(2'000'000), {"50000+", 11}},
        // call-hold: the recording runs, then a row per held call
        {RowAxis::HeldCall, holding(std::nullopt, std::nullopt), {"recording: listener first", 0}},
        {RowAxis::HeldCall, holding(CallRef::before_any(), std::nullopt), {"recording: hook-check first", 1}},
        {RowAxis::HeldCall,
         holding(rename_call, std::nullopt),
         {"listener before `renameat2 inbox/#.msg -> claimed/#.msg`", 2}},
        {RowAxis::HeldCall,
         holding(CallRef::before_any(), open_call),
         {"hook-check before `openat inbox/#.msg` (#2)", 2}},
        {RowAxis::HeldCall,
         holding(rename_call, open_call),
         {"listener before `renameat2 inbox/#.msg -> claimed/#.msg`, hook-check before `openat inbox/#.msg` (#2)", 2}},
    };
    // The expected label is printed with a failure, since the cases have no names of their own.
    for (const auto& c : cases) EXPECT_EQ(row_key(c.axis, c.schedule), c.expected) << c.expected.label;
    EXPECT_EQ(axis_of(Strategy::Uniform), RowAxis::Gap);
    EXPECT_EQ(axis_of(Strategy::Aligned), RowAxis::Slice);
    EXPECT_EQ(axis_of(Strategy::CallHold), RowAxis::HeldCall);
}

TEST(RunRows, HeldCallsComeAfterTheRecordingRowsByViolationsThenRunsAndTheRestAreOtherHolds) {
    // The recording rows are added in reverse, so the result shows that they are sorted by their
    // order and not by arrival.
    RowTally tally(RowAxis::HeldCall);
    tally.add({"recording: hook-check first", 1}, RunClass::ViaHookCheck);
    tally.add({"recording: listener first", 0}, RunClass::ViaStream);
    // Call k held k + 1 times, each clean; call 3 also broke exactly-once twice.
    const std::size_t calls = held_call_rows_shown + 3;
    for (std::size_t k = 0; k < calls; ++k) {
        for (std::size_t i = 0; i <= k; ++i)
            tally.add({"listener before `call " + std::to_string(k) + "`", 2}, RunClass::ViaStream);
    }
    // Call 3 now has 4 clean runs and 2 duplicates. Many calls may have more runs, but its
    // violations must put it first among the held calls.
    tally.add({"listener before `call 3`", 2}, RunClass::Duplicate, 2);
    const TableRows table = table_rows(tally);
    EXPECT_EQ(table.heading, "held call");
    std::vector<std::string> labels;
    for (const auto& row : table.rows) labels.push_back(row.label);
    std::vector<std::string> expected{"recording: listener first", "recording: hook-check first",
                                      "listener before `call 3`"};
    // Call k has k + 1 runs, so counting down gives the order by runs. The limit is the 2
    // recording rows plus the held calls shown, and call 3 already takes one of those places.
    for (std::size_t k = calls; k-- > 0;) {
        if (k != 3 && expected.size() < 2 + held_call_rows_shown)
            expected.push_back("listener before `call " + std::to_string(k) + "`");
    }
    expected.emplace_back(other_holds_label);
    EXPECT_EQ(labels, expected);
    // The calls left out: 0, 1 and 2, held 1 + 2 + 3 times.
    EXPECT_EQ(table.rows.back().counts[RunClass::ViaStream], 6u);
    // The sum is 2 recording runs, 1 + 2 + ... + calls clean ones and the 2 duplicates. Folding
    // rows into the last one must not lose a run.
    EXPECT_EQ(table.totals().total(), 2 + calls * (calls + 1) / 2 + 2);
    EXPECT_EQ(table.totals().violations(), 2u);

    // A product with very many calls: past a few hundred rows the tally adds the new ones up at once.
    RowTally many(RowAxis::HeldCall);
    for (int k = 0; k < 1000; ++k)
        many.add({"listener before `call " + std::to_string(k) + "`", 2}, RunClass::ViaStream);
    // How many rows are kept is left open. The test asks that there are fewer than 1000 and that
    // the other holds come last.
    const auto kept = many.rows();
    EXPECT_LT(kept.size(), 1000u);
    EXPECT_EQ(kept.back().label, other_holds_label);
    // Each row kept under its own name has one run, so the last row must hold the rest: with 301
    // rows kept it would have 1000 - 300 = 700.
    EXPECT_EQ(kept.back().counts.total(), 1000u - (kept.size() - 1));
    EXPECT_EQ(table_rows(many).totals().total(), 1000u);

    // Under aligned every slice with a run is a row, in the order of the slices.
    RowTally slices(RowAxis::Slice);
    // Five runs give three rows: both zeros are measuring runs, 412 and 450 share 200-499, and 30
    // comes before them although it was added later.
    for (const std::int64_t slice : {0, 412, 30, 450, 0})
        slices.add(row_key(RowAxis::Slice, slice_of(slice)), RunClass::ViaStream);
    std::vector<std::string> slice_labels;
    for (const auto& row : table_rows(slices).rows) slice_labels.push_back(row.label);
    EXPECT_EQ(slice_labels, (std::vector<std::string>{"measuring", "0-49", "200-499"}));
}

TEST(RunRows, TheTableIsHeadedByTheAxisAndTheChartLabelledByIt) {
    RowTally slices(RowAxis::Slice);
    slices.add({"measuring", 0}, RunClass::ViaStream, 2);  // the listener claimed before hook-check started
    ClassCounts met;                                       // every aligned run: the claims met
    met.add(RunClass::Duplicate);
    met.add(RunClass::ViaHookCheck, 10);
    // Runs in which the claims met are a separate count beside the classes. The row still has 1 +
    // 10 = 11 runs, not 22.
    met.add_contended(11);
    slices.add({"200-499", 4}, met);
    // The rate is taken over the runs in which the claims met: 1 / 11 is 9.09 %, where 1 / 13
    // would give 7.69 %. The 2 measuring runs count in the total but don't dilute the rate.
    EXPECT_EQ(final_table(table_rows(slices)),
              "slice µs   runs  via stream  via hook-check  duplicate  lost  other  claims met\n"
              "measuring     2           2               0          0     0      0           0\n"
              "200-499      11           0              10          1     0      0          11\n"
              "-------------------------------------------------------------------------------\n"
              "total        13           2              10          1     0      0          11\n"
              "1 violation in 13 runs (11 in which the claims met): p = 9.09 %, two-sided 95 % interval 0.23 % to "
              "41.28 %\n");
    const std::string chart = svg_chart(table_rows(slices));
    // The angle brackets tie each label to a whole text element, so a label that is merely part of
    // a longer one doesn't match. The last is open at its end because it gives just the beginning
    // of the sentence.
    for (const char* label : {">the listener's slice after send (µs)<", ">measuring<", ">200-499<", ">9 %<",
                              ">Runs by slice<", ">1 violation in 13 runs (11 in which the claims met)"}) {
        EXPECT_NE(chart.find(label), std::string::npos) << label;
    }

    RowTally held(RowAxis::HeldCall);
    const std::string long_label = "listener before `renameat2 .dorv/quarnhold/<agent>/inbox/#-#-0.msg -> claimed`";
    held.add({long_label, 2}, RunClass::ViaStream);
    // Seven rows of hook-check beside one of the listener: the keys are numbered per side, so the
    // chart must have L1 and go up to H7.
    for (int k = 0; k < 7; ++k) held.add({"hook-check before `" + std::to_string(k) + "`", 2}, RunClass::ViaHookCheck);
    const std::string held_chart = svg_chart(table_rows(held));
    EXPECT_NE(held_chart.find(">the call a claimant was held at<"), std::string::npos);
    // A key under each bar, the row in full its tooltip (paths relative to the agent's folder) and listed below.
    const std::string whole = "listener before `renameat2 inbox/#-#-0.msg -> claimed`";
    const std::string parts[] = {"<g><title>" + whole + "</title>\n", ">L1</text>\n</g>",     ">H1<", ">H7<",
                                 "font-weight=\"bold\">L1</text>",    ">" + whole + "</text>"};
    // The whole chart is printed with a failure, as a missing fragment alone would not show what
    // was drawn instead.
    for (const auto& part : parts) EXPECT_NE(held_chart.find(part), std::string::npos) << part << "\n" << held_chart;
    // The HTML report lists the keys beside the chart instead.
    EXPECT_EQ(svg_chart(table_rows(held), false).find(">" + whole + "</text>"), std::string::npos);
}

TEST(RunRows, HeldCallRowsAreKeyedByWhoWasHeldAndNumberedInTheirOrder) {
    RowTally held(RowAxis::HeldCall);
    // label, order, runs: the held calls ordered by their runs.
    const std::tuple<const char*, std::uint32_t, std::uint64_t> rows[] = {
        {"recording: listener first", 0, 1},
        {"recording: hook-check first", 1, 1},
        {"listener before `rename a -> b`", 2, 4},
        {"hook-check before `rename a -> c`", 2, 3},
        {"listener before `openat a`, hook-check before `openat a`", 2, 2},
        {"listener before `openat a`", 2, 1},
        {"aligned: 100-199 µs", 18, 1}};
    for (const auto& [label, order, runs] : rows) held.add({label, order}, RunClass::ViaStream, runs);
    EXPECT_EQ(chart_keys(table_rows(held)),
              (std::vector<std::string>{"rec L", "rec H", "L1", "H1", "LH1", "L2", "A1"}));
    RowTally slices(RowAxis::Slice);
    slices.add({"100-199", 3}, RunClass::ViaStream);
    EXPECT_TRUE(chart_keys(table_rows(slices)).empty()) << "a slice's label is short: no key";
}

// Id and strategy are the parts that vary, so two campaigns built here agree in everything else.
// The strategy is given as text, and it decides whether an empty summary gets rows.
Campaign campaign_of(std::string id, std::string strategy) {
    return {std::move(id),  1, std::move(strategy), "stream_hook_race_stress", "/opt/quarn", "2026-12-16T13:15:00Z",
            GapRange{0, 60}};
}

TEST(RunRows, TheSummaryKeepsItsRowsThroughItsJsonARebuildAndAMerge) {
    Summary summary = empty_summary(campaign_of("c1", "call-hold"));
    // The rows are optional and are dereferenced further down, so the test stops here if they are
    // missing.
    ASSERT_TRUE(summary.rows);
    RunRecord run;
    run.schedule.strategy = Strategy::CallHold;
    run.schedule.pacing = holding(rename_call, std::nullopt);
    run.run_class = RunClass::Duplicate;
    count_run(summary, run);
    // The same record is changed and counted again. This second run lands in the recording row,
    // which sorts before the held call although it was counted later.
    run.schedule.pacing = holding(std::nullopt, std::nullopt);
    run.run_class = RunClass::ViaStream;
    count_run(summary, run);

    const auto object = nlohmann::json::parse(summary_json(summary));
    EXPECT_EQ(object["axis"], "held_call");
    EXPECT_EQ(object["rows"].size(), 2u);
    EXPECT_EQ(object["buckets"].size(), 10u);  // still there for an older reader
    // The summary is read back from its line and compared row by row, so labels, order and counts
    // must all survive.
    const Summary back = summary_from_line(summary_json(summary));
    ASSERT_TRUE(back.rows);
    EXPECT_EQ(back.rows->rows(), summary.rows->rows());

    // A uniform campaign has only its gap buckets.
    EXPECT_FALSE(empty_summary(campaign_of("c0", "uniform")).rows);
    EXPECT_EQ(nlohmann::json::parse(summary_json(empty_summary(campaign_of("c0", "uniform")))).count("rows"), 0u);

    // Rebuilt from the run objects of a file without a summary.
    run.index = 1;
    const auto rebuilt =
        rebuilt_summary(RecordLines(campaign_json(campaign_of("c2", "call-hold")) + "\n" + run_json(run) + "\n"));
    // The result is either a summary or an error text. The text is fetched only when the assertion
    // fails; fetching it from a result that holds a summary would throw.
    ASSERT_TRUE(std::holds_alternative<Summary>(rebuilt)) << std::get<std::string>(rebuilt);
    ASSERT_TRUE(std::get<Summary>(rebuilt).rows);
    EXPECT_EQ(std::get<Summary>(rebuilt).rows->rows().front().label, "recording: listener first");

    // Merged shards add up row by row; a shard without rows (an older record) leaves the gap buckets only.
    Summary second = back;
    // The copy gets a campaign of its own, so that the two shards don't both carry c1.
    second.campaigns = {campaign_of("c3", "call-hold")};
    std::vector<std::string> warnings;
    const auto merged = merge_summaries({{"a.json", summary}, {"b.json", second}}, warnings);
    ASSERT_TRUE(std::holds_alternative<Summary>(merged));
    const auto rows = std::get<Summary>(merged).rows->rows();
    // Both shards have the same two rows, so merging by key gives two rows with doubled counts and
    // not four.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].counts[RunClass::ViaStream], 2u);
    EXPECT_EQ(rows[1].counts[RunClass::Duplicate], 2u);
    Summary older = second;
    // One shard without rows is enough to drop them from the result. Rows from the other shard
    // alone would show 2 of the 4 runs and contradict the totals, which still come from both.
    older.rows.reset();
    const auto mixed = merge_summaries({{"a.json", summary}, {"c.json", older}}, warnings);
    ASSERT_TRUE(std::holds_alternative<Summary>(mixed));
    EXPECT_FALSE(std::get<Summary>(mixed).rows);
    EXPECT_EQ(std::get<Summary>(mixed).tally.totals().total(), 4u);
}

}  // namespace
}  // namespace stress
