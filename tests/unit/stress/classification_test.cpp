// What a run amounts to, from what was observed of it, and the kinds' names.
#include "stress/records/types/classification.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace stress {
namespace {

// Classifies hand-built race observations and checks the names of the classes. The helper gives a
// finished run in which both commands exited 0 and the body is RACE_TOKEN_b, so an ordinary case
// states just its two outputs. The failure and bound cases change the stage, an exit code or the
// bound flag before the table is built. The second test walks all_run_classes, so a class added
// there is checked with no edit here.
race_check::RaceObservation done(std::string stream, std::string hook) {
    race_check::RaceObservation observation;
    observation.stage = race_check::RaceStage::Done;
    observation.body = "RACE_TOKEN_b";
    observation.send_exit_code = 0;
    observation.hook_exit_code = 0;
    observation.stream_output = std::move(stream);
    observation.hook_output = std::move(hook);
    return observation;
}

TEST(Classification, EachKindOfRun) {
    auto send_failed = done("", "");
    send_failed.stage = race_check::RaceStage::Send;
    send_failed.send_exit_code = 1;
    // A run that stopped at the send has no hook-check exit code at all, which is not the same as
    // an exit code of 0.
    send_failed.hook_exit_code.reset();
    auto hook_failed = done("", "");
    hook_failed.stage = race_check::RaceStage::HookCheck;
    hook_failed.hook_exit_code = 3;
    auto setup = race_check::RaceObservation{};
    setup.stage = race_check::RaceStage::Session;
    auto bounded = done("RACE_TOKEN_b\n", "RACE_TOKEN_b\n");
    // Both outputs hold the body, which would otherwise make this a Duplicate; expecting BoundHit
    // shows that the bound outranks the outputs.
    bounded.bound_hit = true;

    const struct {
        const char* name;
        race_check::RaceObservation observation;
        bool raised;
        RunClass expected;
    } cases[] = {
        {"stream once", done("x\nRACE_TOKEN_b\n", ""), false, RunClass::ViaStream},
        {"hook once", done("", "RACE_TOKEN_b\n"), false, RunClass::ViaHookCheck},
        {"both", done("RACE_TOKEN_b\n", "RACE_TOKEN_b\n"), false, RunClass::Duplicate},
        {"twice on the stream", done("RACE_TOKEN_b\nRACE_TOKEN_b\n", ""), false, RunClass::Duplicate},
        {"neither", done("RACE_TOKEN_other\n", ""), false, RunClass::Lost},
        {"info.json failure", setup, true, RunClass::SetupFailure},
        {"send exit 1", send_failed, false, RunClass::ProductFailure},
        {"hook-check exit 3", hook_failed, false, RunClass::ProductFailure},
        {"bound hit, whatever the outputs", bounded, false, RunClass::BoundHit},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(c.observation, c.raised), c.expected) << c.name;
}

TEST(Classification, NamesRoundTripAndOnlyDuplicateAndLostViolate) {
    std::set<std::string_view> names;
    for (const RunClass run_class : all_run_classes) {
        names.insert(class_name(run_class));
        EXPECT_EQ(class_from_name(class_name(run_class)), run_class);
        EXPECT_EQ(is_violation(run_class), run_class == RunClass::Duplicate || run_class == RunClass::Lost);
    }
    // The set drops repeats, so two classes sharing a name would leave it smaller than
    // run_class_count.
    EXPECT_EQ(names.size(), run_class_count);
    EXPECT_FALSE(class_from_name("nonsense"));
}

}  // namespace
}  // namespace stress
