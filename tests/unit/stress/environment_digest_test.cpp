// The product's environment as a campaign records it (names and hashes of
// values), read back with the campaign, and compared by a replay, which warns
// only of the variables that may change the product.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "stress/records/campaign_codec.hpp"
#include "stress/records/record_lines.hpp"
#include "stress/records/run_codec.hpp"
#include "stress/records/summary_codec.hpp"
#include "stress/records/summary_rebuilding.hpp"
#include "stress/records/types/environment_digest.hpp"
#include "stress/replay_environment.hpp"

namespace stress {
namespace {

// Follows an environment from its variables to a replay's warnings. Values are hashed into a
// digest, the digest is written into the campaign's JSON, and RecordLines hands it back with the
// run to replay. There it is compared with the digest of the present environment, and differences
// in variables tied to the session or terminal are dropped before warnings are made. Since the
// hashes are stored in records, a change to value_hash would make unchanged variables look changed
// when an earlier record is replayed.
TEST(EnvironmentDigest, ValueHashIsFnv1aIn16HexDigits) {
    // The published FNV-1a 64-bit values: the hash must not depend on the machine.
    EXPECT_EQ(value_hash(""), "cbf29ce484222325");
    EXPECT_EQ(value_hash("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(value_hash("foobar"), "85944171f73967e8");
    EXPECT_NE(value_hash("duplicate"), value_hash("duplicatf"));
}

TEST(EnvironmentDigest, NamesSortedValuesHashedAndTheScenariosOwnLeftOut) {
    // The second argument lists names to leave out: HOME and DORV_HOME are both set in the input,
    // yet neither may reach the digest.
    const EnvironmentDigest digest =
        environment_digest({{"ZED", "1"}, {"HOME", "/home/me"}, {"API_TOKEN", "secret value"}, {"DORV_HOME", "/x"}},
                           {"HOME", "DORV_HOME"});
    const EnvironmentDigest expected{{"API_TOKEN", value_hash("secret value")}, {"ZED", value_hash("1")}};
    EXPECT_EQ(digest, expected);
    // Written by name and hash: the value itself is nowhere in the record.
    const std::string written = campaign_json(Campaign{"c1", 1, "uniform", "", "", "", {}, digest});
    // The whole text is searched, not just the environment object, so a value leaking into another
    // field would fail here too.
    EXPECT_EQ(written.find("secret value"), std::string::npos) << written;
    EXPECT_EQ(nlohmann::json::parse(written)["environment"]["API_TOKEN"], value_hash("secret value"));
}

TEST(EnvironmentDigest, DifferencesNameEachVariableMissingAddedOrChanged) {
    struct Case {
        const char* what;
        EnvironmentDigest recorded;
        EnvironmentDigest here;
        std::vector<std::string> expected;
    };
    // Short strings stand in for hashes, because the comparison needs equality alone and never
    // looks at a hash's form.
    const Case cases[] = {
        {"the same", {{"A", "1"}, {"B", "2"}}, {{"A", "1"}, {"B", "2"}}, {}},
        {"both empty", {}, {}, {}},
        {"one missing here",
         {{"A", "1"}, {"QUARN_STANDIN_FAULT", "9"}},
         {{"A", "1"}},
         {"QUARN_STANDIN_FAULT is not set here"}},
        {"one added here", {{"B", "2"}}, {{"A", "1"}, {"B", "2"}}, {"A is set here but was not in the recorded run"}},
        {"one changed", {{"A", "1"}, {"B", "2"}}, {{"A", "1"}, {"B", "3"}}, {"B has another value here"}},
        {"all at once, by name",
         {{"B", "2"}, {"D", "4"}, {"E", "5"}},
         {{"A", "1"}, {"B", "x"}, {"E", "5"}, {"F", "6"}},
         {"A is set here but was not in the recorded run", "B has another value here", "D is not set here",
          "F is set here but was not in the recorded run"}},
        {"nothing here", {{"A", "1"}, {"B", "2"}}, {}, {"A is not set here", "B is not set here"}},
    };
    // The messages of both sides come out merged by name. In "all at once", A and F exist only
    // here, B differs, D exists only in the record, and E is equal and so yields nothing: the
    // order is A, B, D, F.
    for (const auto& c : cases) EXPECT_EQ(environment_differences(c.recorded, c.here), c.expected) << c.what;
}

TEST(EnvironmentDigest, ReadBackWithTheCampaignAndAbsentFromOlderRecords) {
    Campaign campaign{"c2", 2, "uniform", "stream_hook_race_stress", "/opt/quarn", "2026-12-16T13:15:00Z", {0, 60}};
    // The second name holds a quote and a backslash, so the round trip fails unless names are
    // escaped as JSON keys and unescaped on reading.
    campaign.environment = EnvironmentDigest{{"QUARN_STANDIN_FAULT", value_hash("duplicate")}, {"\"odd\\name", "0"}};
    EXPECT_EQ(campaign_from_line(campaign_json(campaign)), campaign);
    Campaign older = campaign;
    // An unset environment means "not recorded", which differs from a recorded but empty one: the
    // key is then left out of the JSON, and reading gives an unset value again.
    older.environment.reset();
    const std::string older_line = campaign_json(older);
    EXPECT_EQ(older_line.find("environment"), std::string::npos);
    EXPECT_EQ(campaign_from_line(older_line), older);

    // A replay finds the environment with the file's campaign object, or in a kept run.json's own campaign.
    const std::string run =
        R"({"type":"run","index":0,"class":"duplicate","schedule":{"seed":2,"index":0,"strategy":"uniform",)"
        R"("hook_after_send_us":0,"expected_send_us":0,"hold":null}})";
    // The run line carries no environment itself; it has to come from the campaign line above it.
    const auto from_file = RecordLines(campaign_json(campaign) + "\n" + run + "\n").run_to_replay(0);
    // The other alternative is the error text. The assertion stops the test here, since std::get
    // on the wrong alternative below would throw.
    ASSERT_TRUE(std::holds_alternative<RunToReplay>(from_file)) << std::get<std::string>(from_file);
    EXPECT_EQ(std::get<RunToReplay>(from_file).environment, campaign.environment);
    // Builds a kept run by hand: the run's closing brace is cut off, the campaign is added as a
    // member, and the brace is put back. The replace drops the 18 characters after the campaign's
    // opening brace, the length of "type":"campaign", with its comma, so this line depends on that
    // member being written first.
    const std::string kept =
        run.substr(0, run.size() - 1) + R"(,"campaign":)" + campaign_json(campaign).replace(1, 18, "") + "}";
    const auto from_kept = RecordLines(kept + "\n").run_to_replay(0);
    ASSERT_TRUE(std::holds_alternative<RunToReplay>(from_kept)) << std::get<std::string>(from_kept);
    EXPECT_EQ(std::get<RunToReplay>(from_kept).environment, campaign.environment);
    const auto from_older = RecordLines(older_line + "\n" + run + "\n").run_to_replay(0);
    ASSERT_TRUE(std::holds_alternative<RunToReplay>(from_older));
    // With no environment in the record, the replay gets an unset value and not an empty digest,
    // against which all variables here would look added.
    EXPECT_EQ(std::get<RunToReplay>(from_older).environment, std::nullopt);
}

TEST(ReplayEnvironment, WarnsOnlyOfVariablesThatMayChangeTheProduct) {
    // The near misses matter most: TERM is ignored but TERMINFO counts, and SSH_CONNECTION is
    // ignored but SSH counts, so a plain match on the start of a name would not pass.
    const struct {
        const char* name;
        bool matters;
    } names[] = {
        {"QUARN_STANDIN_FAULT", true},
        {"PATH", true},
        {"LD_PRELOAD", true},
        {"LANG", true},
        {"TERMINFO", true},
        {"SSH", true},
        {"_", false},
        {"PWD", false},
        {"OLDPWD", false},
        {"SHLVL", false},
        {"TMPDIR", false},
        {"TERM", false},
        {"TERM_PROGRAM", false},
        {"COLUMNS", false},
        {"SSH_CONNECTION", false},
        {"DISPLAY", false},
        {"XDG_SESSION_ID", false},
        {"=C:", false},
        {"TMUX_PANE", false},
    };
    for (const auto& n : names) EXPECT_EQ(may_change_the_product(n.name), n.matters) << n.name;

    const auto digest = [](std::initializer_list<std::pair<const char*, const char*>> values) {
        EnvironmentDigest out;
        for (const auto& [name, value] : values) out.emplace(name, value_hash(value));
        return out;
    };
    // Between these two digests _, PWD and TMPDIR change, OLDPWD goes and SHLVL appears, all
    // without a warning. The three other names give one warning of each sort: missing, added and
    // changed.
    const EnvironmentDigest recorded = digest({{"_", "/usr/bin/env"},
                                               {"OLDPWD", "/a"},
                                               {"PWD", "/a"},
                                               {"QUARN_STANDIN_FAULT", "racy"},
                                               {"TMPDIR", "/tmp/x"},
                                               {"ZONE", "1"}});
    const EnvironmentDigest here = digest({{"_", "/usr/bin/stress"},
                                           {"PWD", "/b"},
                                           {"QUARN_STANDIN_PULSE_MS", "100"},
                                           {"SHLVL", "2"},
                                           {"TMPDIR", "/tmp/y"},
                                           {"ZONE", "2"}});
    const std::string prefix = "warning: the product's environment differs from the recorded run's: ";
    EXPECT_EQ(replay_environment_warnings(recorded, here),
              (std::vector<std::string>{prefix + "QUARN_STANDIN_FAULT is not set here\n",
                                        prefix + "QUARN_STANDIN_PULSE_MS is set here but was not in the recorded run\n",
                                        prefix + "ZONE has another value here\n"}));
    // The digests differ in three variables, but all three are ignored ones, so the result is
    // empty.
    EXPECT_TRUE(replay_environment_warnings(digest({{"PWD", "/a"}, {"_", "x"}}), digest({{"SHLVL", "3"}})).empty());
}

}  // namespace
}  // namespace stress
