// A --json file's lines read back: which object of a type counts, how lines
// are numbered, and where a replayed run's environment comes from.
#include "stress/records/record_lines.hpp"

#include <gtest/gtest.h>

#include "stress/records/campaign_codec.hpp"
#include "stress/records/run_codec.hpp"
#include "stress/records/summary_codec.hpp"

namespace stress {
namespace {

Campaign campaign_named(const std::string& id, const std::string& fault_hash) {
    Campaign campaign;
    campaign.id = id;
    campaign.gap = {0, 3};
    // The hash is what tells two campaigns' environments apart in the replay test below.
    campaign.environment = EnvironmentDigest{{"QUARN_STANDIN_FAULT", fault_hash}};
    return campaign;
}

RunRecord run_numbered(std::uint64_t index) {
    RunRecord record;
    record.index = index;
    // The index stands in the record and in its schedule; both get the same number.
    record.schedule.index = index;
    record.run_class = RunClass::ViaHookCheck;
    return record;
}

TEST(RecordLines, TheFirstCampaignAndTheLastSummaryCountAndBlankLinesAreNumbered) {
    Summary first{GapTally({0, 3}), {campaign_named("a", "1")}, {}};
    Summary last{GapTally({0, 3}), {campaign_named("b", "2")}, {}};
    // The lines are campaign a, an empty one, one of two spaces, the first summary, campaign b,
    // the last summary and the object with a numeric type. That puts the last one at number 7.
    const std::string file = campaign_json(campaign_named("a", "1")) + "\n\n  \n" + summary_json(first) + "\n" +
                             campaign_json(campaign_named("b", "2")) + "\n" + summary_json(last) + "\n" +
                             "{\"type\":1}\n";
    const RecordLines lines(file);
    EXPECT_EQ(lines.first_campaign()->id, "a");
    EXPECT_EQ(lines.last_summary()->campaigns.at(0).id, "b");
    ASSERT_EQ(lines.unreadable().size(), 1U);
    EXPECT_EQ(lines.unreadable()[0].number, 7U);  // blank lines count too
    // The member is there but holds a number; a type that is not a string counts as none.
    EXPECT_EQ(lines.unreadable()[0].reason, "no \"type\" member");
    EXPECT_TRUE(lines.unreadable()[0].last);
    EXPECT_TRUE(lines.runs().empty());
    EXPECT_FALSE(RecordLines("").first_campaign());
}

TEST(RecordLines, AMalformedCampaignOrSummaryThrows) {
    // Both lines are valid JSON of a known type, so they get past the sorting by type and fail
    // when decoded.
    EXPECT_ANY_THROW(RecordLines(R"({"type":"campaign","seed":1})").first_campaign());
    EXPECT_ANY_THROW(RecordLines(R"({"type":"summary"})").last_summary());
}

TEST(RecordLines, AReplayedRunTakesItsOwnCampaignsEnvironmentBeforeTheFiles) {
    const Campaign file_campaign = campaign_named("file", "1111111111111111");
    const Campaign kept_campaign = campaign_named("kept", "2222222222222222");
    // Run 0 is written without a campaign and falls back on the file's. Run 1 carries its own,
    // which must win although the file's campaign comes first.
    const std::string file = campaign_json(file_campaign) + "\n" + run_json(run_numbered(0)) + "\n" +
                             run_json(run_numbered(1), &kept_campaign) + "\n";
    const RecordLines lines(file);
    const auto plain = lines.run_to_replay(0);
    // The streamed std::get runs only if the assertion fails, when the variant holds the error
    // text instead.
    ASSERT_TRUE(std::holds_alternative<RunToReplay>(plain)) << std::get<std::string>(plain);
    EXPECT_EQ(std::get<RunToReplay>(plain).environment, file_campaign.environment);
    const auto kept = lines.run_to_replay(1);
    ASSERT_TRUE(std::holds_alternative<RunToReplay>(kept)) << std::get<std::string>(kept);
    EXPECT_EQ(std::get<RunToReplay>(kept).environment, kept_campaign.environment);
    EXPECT_EQ(std::get<RunToReplay>(kept).run_class, RunClass::ViaHookCheck);
}

TEST(RecordLines, AReplayedRunNeedsAKnownClass) {
    std::string line = run_json(run_numbered(3));
    // 16 is the length of the class name with its two quotes, so the line stays valid JSON and
    // only the class becomes unknown.
    line.replace(line.find("\"via_hook_check\""), 16, "\"sideways\"");
    EXPECT_EQ(std::get<std::string>(RecordLines(line + "\n").run_to_replay(3)), "run 3: no known class");
}

}  // namespace
}  // namespace stress
