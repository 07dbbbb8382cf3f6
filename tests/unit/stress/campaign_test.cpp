// A campaign's traceable texts: its times, its id and the shell words of its command.
#include "stress/records/types/campaign.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace stress {
namespace {

TEST(CampaignText, TimesIdsAndShellWords) {
    const auto when = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours(13) +
                      std::chrono::minutes(5) + std::chrono::seconds(9);
    EXPECT_EQ(utc_text(when), "2026-12-16T13:05:09Z");
    EXPECT_EQ(campaign_id(when, 0x1a2b3c), "20261216-130509-001a2b3c");
    const struct {
        std::string word, quoted;
    } words[] = {
        {"--gap", "--gap"},  {"/opt/quarn-1.2", "/opt/quarn-1.2"}, {"", "''"}, {"a b", "'a b'"}, {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"}};
    for (const auto& w : words) EXPECT_EQ(shell_quoted(w.word), w.quoted) << w.word;
    EXPECT_EQ(shell_command({"stress", "--keep", "my runs"}), "stress --keep 'my runs'");
}

}  // namespace
}  // namespace stress
