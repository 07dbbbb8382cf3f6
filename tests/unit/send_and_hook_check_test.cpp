#include "race_check/scenario/send_and_hook_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "race_check/scenario/race_scenario.hpp"
#include "tests/unit/event_log_pacer.hpp"
#include "tests/unit/raised_text.hpp"

namespace race_check {
namespace {

// The events from send's start on, of a run against the stand-in with hook-check placed so.
std::vector<std::string> events_from_send(const HookPlacement& placement, RaceObservation& observation) {
    EventLogPacer pacer;
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(raised_failure([&] { observe_race(SHR_STANDIN, ScenarioTimings{}, placement, pacer, observation); }),
              std::nullopt);
    auto events = pacer.events();
    // If the event is missing, find gives the end and the whole log is erased, so the callers'
    // comparisons fail.
    events.erase(events.begin(), std::find(events.begin(), events.end(), "send starting"));
    events.erase(std::find(events.begin(), events.end(), "end"), events.end());
    return events;
}

TEST(SendAndHookCheck, AfterSendsExitHookCheckIsDueOnlyOnceSendHasExited) {
    RaceObservation observation;
    const auto gap = std::chrono::microseconds(2000);
    EXPECT_EQ(events_from_send(HookPlacement{gap, {}}, observation),
              (std::vector<std::string>{"send starting", "start send", "send exited", "hook-check due",
                                        "start hook-check", "hook-check exited"}));
    // Both times are dereferenced below, so they must be present first.
    ASSERT_TRUE(observation.send_exited && observation.hook_started);
    // There is no upper bound, because a busy machine may start hook-check later than it was due.
    EXPECT_GE(*observation.hook_started - *observation.send_exited, gap);
}

TEST(SendAndHookCheck, BeforeSendsExitHookCheckRunsBesideItAndSendsExitIsToldOnceBothHaveExited) {
    RaceObservation observation;
    // Due at send's start: hook-check is never held back for send.
    const auto events = events_from_send(HookPlacement{std::chrono::microseconds(-50'000), {}}, observation);
    // Guards the step back by two from the end. The events in the middle may interleave from run
    // to run, so the checks fix the first, the last two and due before start.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events.front(), "send starting");
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
              (std::vector<std::string>{"hook-check exited", "send exited"}));
    const auto due = std::find(events.begin(), events.end(), "hook-check due");
    EXPECT_LT(due, std::find(events.begin(), events.end(), "start hook-check"));
    EXPECT_EQ(observation.send_exit_code, 0);
    EXPECT_EQ(observation.hook_exit_code, 0);
}

}  // namespace
}  // namespace race_check
