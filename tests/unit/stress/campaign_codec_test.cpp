// The campaign record: its line byte for byte, and read back.
#include "stress/records/campaign_codec.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace stress {
namespace {

// One fixed campaign is written as a line, compared with the expected text and read back; the
// other tests change one thing in it at a time. Since the expected line is spelled out in full, a
// change to any value here has to be made there too.
Campaign codec_campaign() {
    Campaign campaign;
    campaign.id = "20261216-130509-001a2b3c";
    campaign.seed = 7;
    campaign.strategy = "call-hold";
    campaign.command_line = "stress --keep 'my runs'";
    campaign.product = "/opt/quarn";
    campaign.started = "2026-12-16T13:05:09Z";
    campaign.gap = {0, 25};
    campaign.environment = EnvironmentDigest{{"QUARN_STANDIN_FAULT", "00112233445566ff"}};
    return campaign;
}

TEST(CampaignCodec, WritesTheLineByteForByteAndReadsItBack) {
    const std::string line = campaign_json(codec_campaign());
    EXPECT_EQ(line,
              R"({"type":"campaign","campaign_id":"20261216-130509-001a2b3c","seed":7,"strategy":"call-hold",)"
              R"("command_line":"stress --keep 'my runs'","product":"/opt/quarn","started":"2026-12-16T13:05:09Z",)"
              R"("gap_min_ms":0,"gap_max_ms":25,"environment":{"QUARN_STANDIN_FAULT":"00112233445566ff"}})");
    EXPECT_EQ(campaign_from_line(line), codec_campaign());
    // As a member (a summary's campaigns, a kept run's): the same without its type.
    EXPECT_EQ(campaign_member_json(codec_campaign()), R"({)" + line.substr(line.find("\"campaign_id\"")));
    EXPECT_EQ(campaign_from_json(nlohmann::json::parse(campaign_member_json(codec_campaign()))), codec_campaign());
}

TEST(CampaignCodec, ACampaignWithoutAnEnvironmentHasNoSuchMember) {
    Campaign older = codec_campaign();
    older.environment = std::nullopt;
    const std::string line = campaign_json(older);
    // An absent environment is left out altogether, not written as null, and reading a line
    // without it gives nullopt again.
    EXPECT_EQ(line.find("environment"), std::string::npos) << line;
    EXPECT_EQ(campaign_from_line(line), older);
}

TEST(CampaignCodec, AMissingMemberOrAnUpsideDownGapRangeIsMalformed) {
    auto object = nlohmann::json::parse(campaign_json(codec_campaign()));
    // The maximum stays 25, so a minimum of 30 turns the range upside down while both members are
    // still present and numeric.
    object["gap_min_ms"] = 30;
    try {
        campaign_from_json(object);
        // Reached only if nothing was thrown; without it a reader that accepts the range would
        // pass.
        ADD_FAILURE() << "an upside-down range was read";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "gap_min_ms is above gap_max_ms");
    }
    // Parsed afresh so that the missing seed is the only thing wrong; with the minimum of 30 still
    // in place the throw could come from the range check.
    object = nlohmann::json::parse(campaign_json(codec_campaign()));
    object.erase("seed");
    EXPECT_ANY_THROW(campaign_from_json(object));
}

}  // namespace
}  // namespace stress
