// A --json file's lines read back: which object of a type counts, how lines
// are numbered, and where a replayed run's environment comes from.
#include "stress/records/record_lines.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "stress/records/campaign_codec.hpp"
#include "stress/records/run_codec.hpp"
#include "stress/records/summary_codec.hpp"
#include "stress/records/summary_rebuilding.hpp"
#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

Campaign campaign_named(const std::string& id, const std::string& fault_hash) {
    Campaign campaign;
    campaign.id = id;
    campaign.gap = {0, 3};
    campaign.environment = EnvironmentDigest{{"QUARN_STANDIN_FAULT", fault_hash}};
    return campaign;
}

RunRecord run_numbered(std::uint64_t index) {
    RunRecord record;
    record.index = index;
    record.schedule.index = index;
    record.run_class = RunClass::ViaHookCheck;
    return record;
}

TEST(RecordLines, TheFirstCampaignAndTheLastSummaryCountAndBlankLinesAreNumbered) {
    Summary first{GapTally({0, 3}), {campaign_named("a", "1")}, {}};
    Summary last{GapTally({0, 3}), {campaign_named("b", "2")}, {}};
    const std::string file = campaign_json(campaign_named("a", "1")) + "\n\n  \n" + summary_json(first) + "\n" +
                             campaign_json(campaign_named("b", "2")) + "\n" + summary_json(last) + "\n" +
                             "{\"type\":1}\n";
    const RecordLines lines(file);
    EXPECT_EQ(lines.first_campaign()->id, "a");
    EXPECT_EQ(lines.last_summary()->campaigns.at(0).id, "b");
    ASSERT_EQ(lines.unreadable().size(), 1U);
    EXPECT_EQ(lines.unreadable()[0].number, 7U);  // blank lines count too
    EXPECT_EQ(lines.unreadable()[0].reason, "no \"type\" member");
    EXPECT_TRUE(lines.unreadable()[0].last);
    EXPECT_TRUE(lines.runs().empty());
    EXPECT_FALSE(RecordLines("").first_campaign());
}

TEST(RecordLines, AMalformedCampaignOrSummaryThrows) {
    EXPECT_ANY_THROW(RecordLines(R"({"type":"campaign","seed":1})").first_campaign());
    EXPECT_ANY_THROW(RecordLines(R"({"type":"summary"})").last_summary());
}

TEST(RecordLines, AReplayedRunTakesItsOwnCampaignsEnvironmentBeforeTheFiles) {
    const Campaign file_campaign = campaign_named("file", "1111111111111111");
    const Campaign kept_campaign = campaign_named("kept", "2222222222222222");
    const std::string file = campaign_json(file_campaign) + "\n" + run_json(run_numbered(0)) + "\n" +
                             run_json(run_numbered(1), &kept_campaign) + "\n";
    const RecordLines lines(file);
    const auto plain = lines.run_to_replay(0);
    ASSERT_TRUE(std::holds_alternative<RunToReplay>(plain)) << std::get<std::string>(plain);
    EXPECT_EQ(std::get<RunToReplay>(plain).environment, file_campaign.environment);
    const auto kept = lines.run_to_replay(1);
    ASSERT_TRUE(std::holds_alternative<RunToReplay>(kept)) << std::get<std::string>(kept);
    EXPECT_EQ(std::get<RunToReplay>(kept).environment, kept_campaign.environment);
    EXPECT_EQ(std::get<RunToReplay>(kept).run_class, RunClass::ViaHookCheck);
}

TEST(RecordLines, AReplayedRunNeedsAKnownClass) {
    std::string line = run_json(run_numbered(3));
    line.replace(line.find("\"via_hook_check\""), 16, "\"sideways\"");
    EXPECT_EQ(std::get<std::string>(RecordLines(line + "\n").run_to_replay(3)), "run 3: no known class");
}

// The line as another writer might have written it: keys sorted, a space
// after each colon and comma outside the strings.
std::string rewritten(const std::string& line) {
    const std::string compact = nlohmann::json::parse(line).dump();
    std::string out;
    bool in_text = false;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        out += c;
        if (in_text && c == '\\') {
            out += compact[++i];
        } else if (c == '"') {
            in_text = !in_text;
        } else if (!in_text && (c == ':' || c == ',')) {
            out += ' ';
        }
    }
    return out;
}

// A --json file of a campaign with runs 0 (via stream) and 1 (the duplicate,
// recorded as index 1), then its summary; each line through `line_of`.
template <class LineOf>
std::string records_file(LineOf line_of, bool with_summary = true) {
    const Campaign campaign{"c9", 42, "uniform", "stress", "/opt/quarn", "2026-12-16T13:15:00Z", GapRange{0, 60}};
    RunRecord clean = duplicate_run();
    clean.index = 0;
    clean.schedule.index = 0;
    clean.run_class = RunClass::ViaStream;
    RunRecord duplicate = duplicate_run();
    duplicate.index = 1;
    duplicate.schedule.index = 1;
    Summary summary{GapTally(campaign.gap), {campaign}, {}};
    summary.tally.add(2, RunClass::ViaStream);
    summary.tally.add(2, RunClass::Duplicate);
    std::string file =
        line_of(campaign_json(campaign)) + "\n" + line_of(run_json(clean)) + "\n" + line_of(run_json(duplicate)) + "\n";
    return with_summary ? file + line_of(summary_json(summary)) + "\n" : file;
}

TEST(RecordReading, ObjectsAreKnownByTheirTypeWhateverTheSpacingAndKeyOrder) {
    const auto as_written = [](const std::string& line) { return line; };
    for (const std::string& file : {records_file(as_written), records_file(rewritten)}) {
        EXPECT_TRUE(RecordLines(file).unreadable().empty());
        const auto found = RecordLines(file).run_to_replay(1);
        ASSERT_TRUE(std::holds_alternative<RunToReplay>(found)) << std::get<std::string>(found);
        const RunSchedule expected{42, 1, Strategy::Uniform,
                                   race_check::PacingPlan::after_gap(std::chrono::milliseconds(2))};
        EXPECT_EQ(std::get<RunToReplay>(found).schedule, expected);
        EXPECT_EQ(std::get<RunToReplay>(found).run_class, RunClass::Duplicate);
        EXPECT_EQ(std::get<std::string>(RecordLines(file).run_to_replay(2)), "no run with index 2");

        const auto summary = read_summary(RecordLines(file));
        ASSERT_TRUE(std::holds_alternative<Summary>(summary)) << std::get<std::string>(summary);
        EXPECT_EQ(std::get<Summary>(summary).tally.totals().total(), 2u);
        EXPECT_EQ(std::get<Summary>(summary).campaigns.at(0).id, "c9");
        EXPECT_FALSE(std::get<Summary>(summary).end.interrupted);
        EXPECT_EQ(RecordLines(file).runs().size(), 2u);
    }
    // A line that holds the words of another type inside a text is not of that type.
    const std::string decoy = R"({"type":"campaign_note","text":"\"type\":\"summary\""})";
    EXPECT_FALSE(RecordLines(decoy + "\n").last_summary());
}

TEST(RecordReading, ATornLastLineIsSkippedAndAnUnreadableLineElsewhereIsNamed) {
    const std::string whole = records_file(rewritten, false);
    // Killed mid-write: the last run's line is cut short.
    const std::string torn = whole.substr(0, whole.size() - 40);
    const auto unreadable = RecordLines(torn).unreadable();
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].number, 3u);
    EXPECT_EQ(unreadable[0].reason, "not JSON");
    EXPECT_TRUE(unreadable[0].last);
    EXPECT_EQ(unreadable_text("runs.json", unreadable[0]), "'runs.json' line 3: not JSON");
    const auto rebuilt = read_summary(RecordLines(torn));
    ASSERT_TRUE(std::holds_alternative<Summary>(rebuilt)) << std::get<std::string>(rebuilt);
    EXPECT_EQ(std::get<Summary>(rebuilt).tally.totals().total(), 1u);
    EXPECT_TRUE(std::get<Summary>(rebuilt).end.interrupted);
    // The run sought may be the torn one: the replay cannot go on, and says which line.
    EXPECT_EQ(std::get<std::string>(RecordLines(torn).run_to_replay(1)),
              "no run with index 1 among the lines that can be read; line 3 is not JSON");
    EXPECT_TRUE(std::holds_alternative<RunToReplay>(RecordLines(torn).run_to_replay(0)));

    // A line gone wrong before the end: no rebuild from what is left.
    const std::string broken = R"({"type":"campaign")"
                               "\n[1,2]\n" +
                               whole.substr(whole.find('\n') + 1);
    const auto lines = RecordLines(broken).unreadable();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].reason, "not JSON");
    EXPECT_EQ(lines[1].number, 2u);
    EXPECT_EQ(lines[1].reason, "not a JSON object");
    EXPECT_FALSE(lines[1].last);
    EXPECT_EQ(std::get<std::string>(read_summary(RecordLines(broken + whole.substr(0, whole.find('\n')) + "\n"))),
              "no summary object, and line 1 (not JSON) is not the last: the summary cannot be rebuilt");
}

}  // namespace
}  // namespace stress
