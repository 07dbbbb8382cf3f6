// A replay compares the product's environment with the recorded one, and
// warns only of the variables that may change the product.
#include "stress/replay_environment.hpp"

#include <gtest/gtest.h>

#include "stress/records/types/environment_digest.hpp"

namespace stress {
namespace {

// Single names are asked about first and two whole digests compared after, so a failure points
// either to the rule for names or to the comparison.
TEST(ReplayEnvironment, WarnsOnlyOfVariablesThatMayChangeTheProduct) {
    // Close names stand side by side on purpose: SSH and TERMINFO matter though SSH_CONNECTION,
    // TERM and TERM_PROGRAM do not, so a rule that matched the bare start SSH or TERM would fail
    // here.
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

    // A digest holds the hash of a value in place of the value, so a warning can say that a value
    // differs but cannot show it.
    const auto digest = [](std::initializer_list<std::pair<const char*, const char*>> values) {
        EnvironmentDigest out;
        for (const auto& [name, value] : values) out.emplace(name, value_hash(value));
        return out;
    };
    const EnvironmentDigest recorded = digest({{"_", "/usr/bin/env"},
                                               {"OLDPWD", "/a"},
                                               {"PWD", "/a"},
                                               {"QUARN_STANDIN_FAULT", "racy"},
                                               {"TMPDIR", "/tmp/x"},
                                               {"ZONE", "1"}});
    // PWD, TMPDIR and _ differ in value, OLDPWD is missing and SHLVL is new, yet none of them may
    // warn.
    const EnvironmentDigest here = digest({{"_", "/usr/bin/stress"},
                                           {"PWD", "/b"},
                                           {"QUARN_STANDIN_PULSE_MS", "100"},
                                           {"SHLVL", "2"},
                                           {"TMPDIR", "/tmp/y"},
                                           {"ZONE", "2"}});
    const std::string prefix = "warning: the product's environment differs from the recorded run's: ";
    // The whole vector is compared, so the order by name and the newline that ends a warning are
    // fixed too.
    EXPECT_EQ(replay_environment_warnings(recorded, here),
              (std::vector<std::string>{prefix + "QUARN_STANDIN_FAULT is not set here\n",
                                        prefix + "QUARN_STANDIN_PULSE_MS is set here but was not in the recorded run\n",
                                        prefix + "ZONE has another value here\n"}));
    // Digests that share no name still give no warning when the names do not matter.
    EXPECT_TRUE(replay_environment_warnings(digest({{"PWD", "/a"}, {"_", "x"}}), digest({{"SHLVL", "3"}})).empty());
}

}  // namespace
}  // namespace stress
