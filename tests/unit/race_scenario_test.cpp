#include "race_check/scenario/race_scenario.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "race_check/verdict.hpp"
#include "runner/failure/failure.hpp"
#include "tests/unit/event_log_pacer.hpp"
#include "tests/unit/raised_text.hpp"
#include "tests/unit/scoped_environment.hpp"

namespace race_check {
namespace {

using ::testing::StartsWith;

// The stand-in's info-late fault writes info.json 1.5 s after the listener's
// start: the check's one read at the end of the settle pause fails as it
// always has, while timings that wait observe the run to its end, judge it,
// and say how long they waited.
TEST(ObserveRace, ALateInfoFileFailsTheCheckAndIsAwaitedWhenTheTimingsWait) {
    ScopedEnvironment environment;
    environment.set("QUARN_STANDIN_FAULT", "info-late");

    RaceObservation refused;
    EXPECT_THAT(raised_text([&] { observe_race(SHR_STANDIN, ScenarioTimings{}, refused); }),
                StartsWith("info.json missing: "));
    EXPECT_EQ(refused.stage, RaceStage::Session);
    // The default timings do not wait, and that is recorded as a wait of zero.
    EXPECT_EQ(refused.info_waited, RaceObservation::Elapsed::zero());

    ScenarioTimings waiting;
    waiting.info_wait = ScenarioTimings::slow_listener_wait;
    RaceObservation awaited;
    EXPECT_EQ(raised_failure([&] { observe_race(SHR_STANDIN, waiting, awaited); }), std::nullopt);
    EXPECT_EQ(awaited.stage, RaceStage::Done);
    ASSERT_TRUE(awaited.info_waited);
    // Above zero because the file comes only after the settle pause, and at most the wait allowed.
    EXPECT_GT(*awaited.info_waited, RaceObservation::Elapsed::zero());
    EXPECT_LE(*awaited.info_waited, RaceObservation::Elapsed(ScenarioTimings::slow_listener_wait));
    EXPECT_FALSE(awaited.session_id.empty());
    EXPECT_EQ(raised_failure([&] { judge(awaited); }), std::nullopt);
}

TEST(ObserveRace, TellsItsPacerTheRunsEventsInOrderAndKeepsWhatThePacerSaw) {
    PacingRecord seen;
    seen.calls = CallTrace{};
    // Set to something other than the default, so that the comparison below cannot pass with an
    // empty trace.
    seen.calls->outcome.listener_reached = true;
    seen.hold_failed = true;
    EventLogPacer pacer(seen);
    RaceObservation observation;
    const HookPlacement placement{std::chrono::microseconds(1000), {}};
    EXPECT_EQ(raised_failure([&] { observe_race(SHR_STANDIN, ScenarioTimings{}, placement, pacer, observation); }),
              std::nullopt);
    EXPECT_EQ(observation.stage, RaceStage::Done);
    // The pacing ends before stop is started: "end" comes ahead of "start stop".
    EXPECT_EQ(pacer.events(), (std::vector<std::string>{"run started", "start listener", "settle", "session known",
                                                        "send starting", "start send", "send exited", "hook-check due",
                                                        "start hook-check", "hook-check exited", "end", "start stop"}));
    EXPECT_EQ(observation.calls, seen.calls);
    EXPECT_TRUE(observation.hold_failed);
}

// A run ended early ends its pacing all the same, once.
TEST(ObserveRace, ARunEndedByAFailingSendStillEndsItsPacingOnce) {
    ScopedEnvironment environment;
    environment.set("QUARN_STANDIN_FAULT", "send-fails");
    EventLogPacer pacer;
    RaceObservation observation;
    // A failing send raises nothing; its exit code goes into the observation.
    EXPECT_EQ(raised_failure(
                  [&] { observe_race(SHR_STANDIN, ScenarioTimings{}, HookPlacement{}, pacer, observation); }),
              std::nullopt);
    // A missing exit code counts as 0 here and so fails the test too.
    EXPECT_NE(observation.send_exit_code.value_or(0), 0);
    const auto events = pacer.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "hook-check due"), 0);
    // Nothing follows "end" here, whereas the full run above goes on to "start stop".
    EXPECT_EQ(events.back(), "end");
}

}  // namespace
}  // namespace race_check
