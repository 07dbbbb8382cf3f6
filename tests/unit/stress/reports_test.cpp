// The texts the stress program writes: the final table, the JSON records and
// their merge, the chart, the progress line and a kept run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "stress/final_table.hpp"
#include "stress/json_records.hpp"
#include "stress/kept_run.hpp"
#include "stress/progress_line.hpp"
#include "stress/svg_chart.hpp"
#include "tests/support/scratch_folder.hpp"

namespace stress {
namespace {

GapTally sample_tally() {
    GapTally tally({0, 60});
    for (int i = 0; i < 1200; ++i)
        tally.add(static_cast<std::uint32_t>(i % 61), i % 3 ? RunClass::ViaStream : RunClass::ViaHookCheck);
    tally.add(2, RunClass::Duplicate);
    tally.add(5, RunClass::Lost);
    tally.add(40, RunClass::SetupFailure);
    return tally;
}

TEST(FinalTable, BucketsTotalsOtherKindsAndTheBound) {
    EXPECT_EQ(final_table(sample_tally()),
              "gap ms   runs  via stream  via hook-check  duplicate  lost  other\n"
              "0-6       142          93              47          1     1      0\n"
              "7-12      120          80              40          0     0      0\n"
              "13-18     120          80              40          0     0      0\n"
              "19-24     120          80              40          0     0      0\n"
              "25-30     120          80              40          0     0      0\n"
              "31-36     120          80              40          0     0      0\n"
              "37-42     119          79              39          0     0      1\n"
              "43-48     114          76              38          0     0      0\n"
              "49-54     114          76              38          0     0      0\n"
              "55-60     114          76              38          0     0      0\n"
              "-----------------------------------------------------------------\n"
              "total   1,203         800             400          1     1      1\n"
              "other: 1 setup failures, 0 product failures, 0 bound hits (not judged)\n"
              "2 violations in 1,202 runs: p = 0.17 %, 95 % interval 0.020 % to 0.60 %\n");
}

TEST(FinalTable, NoViolationGivesTheUpperBound) {
    GapTally tally({0, 60});
    for (int i = 0; i < 1000; ++i) tally.add(30, RunClass::ViaStream);
    const std::string table = final_table(tally);
    EXPECT_EQ(table.substr(table.rfind('\n', table.size() - 2) + 1),
              "0 violations in 1,000 runs: p < 0.30 % at 95 %\n");
    EXPECT_EQ(table.find("other:"), std::string::npos);
}

TEST(JsonRecords, RunObjectParsesWithItsFields) {
    RunRecord record;
    record.index = 17;
    record.gap = std::chrono::milliseconds(23);
    record.observation.stage = race_check::RaceStage::Done;
    record.observation.body = "RACE_TOKEN_\"q\"";
    record.observation.stream_output = "RACE_TOKEN_\"q\"\n";
    record.observation.hook_output = "RACE_TOKEN_\"q\"\n";
    record.observation.send_exit_code = 0;
    record.observation.hook_exit_code = 0;
    record.observation.send_exited = std::chrono::milliseconds(612);
    record.run_class = RunClass::Duplicate;
    const auto run = nlohmann::json::parse(run_json(record));
    EXPECT_EQ(run["type"], "run");
    EXPECT_EQ(run["index"], 17);
    EXPECT_EQ(run["gap_ms"], 23);
    EXPECT_EQ(run["class"], "duplicate");
    EXPECT_EQ(run["stream_count"], 1);
    EXPECT_EQ(run["hook_count"], 1);
    EXPECT_EQ(run["stage"], "done");
    EXPECT_EQ(run["body"], "RACE_TOKEN_\"q\"");
    EXPECT_TRUE(run["failure"].is_null());
    EXPECT_EQ(run["bound_hit"], false);
    EXPECT_DOUBLE_EQ(run["seconds"]["send_exited"].get<double>(), 0.612);
    EXPECT_TRUE(run["seconds"]["finished"].is_null());

    record.failure = "info.json missing: no such file";
    record.observation.hook_exit_code.reset();
    const auto failed = nlohmann::json::parse(run_json(record));
    EXPECT_EQ(failed["failure"], "info.json missing: no such file");
    EXPECT_TRUE(failed["hook_exit_code"].is_null());
}

TEST(JsonRecords, SummaryRoundTripsThroughTheLastSummaryLine) {
    const Summary summary{sample_tally(), {42}};
    const std::string file = R"({"type":"run","index":0})"
                             "\n" +
                             summary_json(summary) + "\n";
    const auto parsed = nlohmann::json::parse(summary_json(summary));
    EXPECT_EQ(parsed["runs"], 1203);
    EXPECT_EQ(parsed["violations"], 2);
    EXPECT_EQ(parsed["buckets"].size(), 10u);
    EXPECT_NEAR(parsed["bound"]["upper"].get<double>(), 0.006, 0.0005);

    const auto read = read_summary(file);
    ASSERT_TRUE(std::holds_alternative<Summary>(read)) << std::get<std::string>(read);
    const auto& back = std::get<Summary>(read);
    EXPECT_EQ(back.seeds, std::vector<std::uint64_t>{42});
    EXPECT_EQ(back.tally.range(), summary.tally.range());
    for (std::size_t k = 0; k < back.tally.buckets().size(); ++k) {
        EXPECT_EQ(back.tally.buckets()[k].counts, summary.tally.buckets()[k].counts) << k;
    }
}

TEST(JsonRecords, UnreadableSummariesSayWhy) {
    const struct {
        std::string text;
        std::string starts;
    } cases[] = {
        {R"({"type":"run","index":0})"
         "\n",
         "no summary object"},
        {"", "no summary object"},
        {R"({"type":"summary","gap_min_ms":0})", "malformed summary object: "},
        {R"({"type":"summary","gap_min_ms":0,"gap_max_ms":60,"seeds":[1],"buckets":[]})", "malformed summary object: "},
    };
    for (const auto& c : cases) {
        const auto read = read_summary(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.text;
        EXPECT_TRUE(std::get<std::string>(read).starts_with(c.starts)) << std::get<std::string>(read);
    }
}

TEST(JsonRecords, MergeAddsShardsAndKeepsTheirSeeds) {
    // Four shards of 250 clean runs: 0 of 1,000, as one run of 1,000 would say.
    std::vector<Summary> shards;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        GapTally tally({0, 60});
        for (int i = 0; i < 250; ++i) tally.add(static_cast<std::uint32_t>(i % 61), RunClass::ViaStream);
        shards.push_back({tally, {seed}});
    }
    const auto merged = merge_summaries(shards);
    ASSERT_TRUE(std::holds_alternative<Summary>(merged));
    const auto& summary = std::get<Summary>(merged);
    EXPECT_EQ(summary.seeds, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(summary.tally.totals().total(), 1000u);
    EXPECT_EQ(summary.tally.buckets()[0].counts[RunClass::ViaStream], 4u * 34);
    const std::string table = final_table(summary.tally);
    EXPECT_NE(table.find("0 violations in 1,000 runs: p < 0.30 % at 95 %"), std::string::npos) << table;

    shards.push_back({GapTally({0, 10}), {5}});
    EXPECT_TRUE(std::holds_alternative<std::string>(merge_summaries(shards)));
    EXPECT_TRUE(std::holds_alternative<std::string>(merge_summaries({})));
}

TEST(SvgChart, OneStackedBarPartPerCountAndALegend) {
    GapTally tally({0, 60});
    tally.add(0, RunClass::ViaStream);
    tally.add(0, RunClass::Duplicate);
    tally.add(60, RunClass::Lost);
    tally.add(30, RunClass::SetupFailure);  // not charted
    const std::string svg = svg_chart(tally);
    const auto count = [&](std::string_view needle) {
        std::size_t found = 0;
        for (auto at = svg.find(needle); at != std::string::npos; at = svg.find(needle, at + 1)) ++found;
        return found;
    };
    EXPECT_TRUE(
        svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
    // Background, four legend swatches, three bar parts.
    EXPECT_EQ(count("<rect "), 1u + 4 + 3);
    for (const char* label : {">via stream<", ">via hook-check<", ">duplicate<", ">lost<", ">runs<",
                              ">gap between send and hook-check (ms)<", ">0-6<", ">55-60<"}) {
        EXPECT_EQ(count(label), 1u) << label;
    }
}

TEST(ProgressLine, TextByRunCountAndByDuration) {
    ProgressSnapshot snapshot;
    snapshot.done = 30;
    snapshot.total = 200;
    snapshot.elapsed = std::chrono::seconds(10);
    snapshot.counts.add(RunClass::Duplicate, 2);
    snapshot.counts.add(RunClass::SetupFailure);
    EXPECT_EQ(progress_text(snapshot),
              "30/200 runs, 3.0 runs/s, violations: 2 duplicate, 0 lost, 1 other, about 56 s left");
    snapshot.total.reset();
    snapshot.duration = std::chrono::minutes(10);
    EXPECT_EQ(progress_text(snapshot),
              "30 runs, 3.0 runs/s, violations: 2 duplicate, 0 lost, 1 other, 9 min 50 s left");
    snapshot.duration.reset();
    snapshot.total = 10;
    snapshot.done = 0;
    EXPECT_EQ(progress_text(snapshot),
              "0/10 runs, 0.0 runs/s, violations: 2 duplicate, 0 lost, 1 other, time left unknown");
    EXPECT_EQ(time_text(std::chrono::seconds(3725)), "1 h 02 min");
}

TEST(ProgressLine, RedrawnOnATerminalPlainEveryIntervalElsewhere) {
    std::string terminal_out, plain_out;
    ProgressLine terminal(true, [&](std::string_view text) { terminal_out += text; });
    ProgressLine plain(
        false, [&](std::string_view text) { plain_out += text; }, std::chrono::seconds(5));
    ProgressSnapshot snapshot;
    snapshot.total = 100;
    for (int second = 1; second <= 12; ++second) {
        snapshot.elapsed = std::chrono::seconds(second);
        snapshot.done = static_cast<std::uint64_t>(second);
        terminal.show(snapshot);
        plain.show(snapshot);
    }
    terminal.finish();
    plain.finish();
    EXPECT_EQ(plain_out,
              "5/100 runs, 1.0 runs/s, violations: 0 duplicate, 0 lost, 0 other, about 1 min 35 s left\n"
              "10/100 runs, 1.0 runs/s, violations: 0 duplicate, 0 lost, 0 other, about 1 min 30 s left\n");
    EXPECT_TRUE(terminal_out.starts_with("\r\x1b[K1/100 runs,"));
    EXPECT_TRUE(terminal_out.ends_with("left\r\x1b[K"));
    EXPECT_EQ(terminal_out.find('\n'), std::string::npos);
}

TEST(KeptRun, FolderHoldsTheBodyBothOutputsAndTheRun) {
    const shr_test::ScratchFolder scratch;
    RunRecord record;
    record.index = 4;
    record.observation.body = "RACE_TOKEN_k";
    record.observation.stream_output = "RACE_TOKEN_k\n";
    record.observation.hook_output = "RACE_TOKEN_k\n";
    record.run_class = RunClass::Duplicate;
    const auto kept = keep_run((scratch.path() / "kept").string(), record);
    ASSERT_TRUE(kept) << kept.error().describe();
    const auto folder = scratch.path() / "kept" / "run-4";
    EXPECT_EQ(shr_test::read_bytes(folder / "body.txt"), "RACE_TOKEN_k\n");
    EXPECT_EQ(shr_test::read_bytes(folder / "stream.txt"), "RACE_TOKEN_k\n");
    EXPECT_EQ(shr_test::read_bytes(folder / "hook-check.txt"), "RACE_TOKEN_k\n");
    EXPECT_EQ(nlohmann::json::parse(shr_test::read_bytes(folder / "run.json"))["class"], "duplicate");
}

}  // namespace
}  // namespace stress
