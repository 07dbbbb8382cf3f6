#include "stress/pacing/timed_pacer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "race_check/types/race_observation.hpp"
#include "tests/unit/stress/pacing/fake_process_holder.hpp"

namespace stress {
namespace {

using race_check::TimedHold;
using race_check::Timeline;
using race_check::TimelineEventKind;
using std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t timed_listener_id = 7;

// A run's events as the scenario tells them, hook-check due `hook_in` after
// send's start; the pacer's record and the run's timeline.
struct PacedRun {
    race_check::PacingRecord record;
    std::shared_ptr<Timeline> timeline = std::make_shared<Timeline>();
    Clock::time_point hook_planned;
    Clock::time_point hook_started;
};

// `flood_after_send`: the listener's lines fill the timeline past its cap
// once send has started, so that no later event of the run is kept.
PacedRun run_paced(TimedPacer& pacer, microseconds hook_in, bool flood_after_send = false) {
    PacedRun run;
    pacer.run_started("/sandbox", run.timeline);
    pacer.session_known(race_check::RunSession{timed_listener_id, {}, nullptr});
    pacer.send_starting();
    if (flood_after_send) {
        while (run.timeline->dropped() == 0) run.timeline->record(TimelineEventKind::ListenerLine);
    }
    pacer.send_exited();
    run.hook_planned = Clock::now() + hook_in;
    pacer.await_hook_start(run.hook_planned);
    run.hook_started = Clock::now();
    pacer.hook_exited();
    run.record = pacer.end();
    return run;
}

std::vector<microseconds> event_times(const Timeline& timeline, TimelineEventKind kind) {
    std::vector<microseconds> times;
    for (const auto& event : timeline.events()) {
        if (event.kind == kind) times.push_back(event.at);
    }
    return times;
}

microseconds since_origin(const Timeline& timeline, Clock::time_point when) {
    return std::chrono::duration_cast<microseconds>(when - timeline.origin());
}

TEST(TimedPacer, WithoutAHoldHoldsNothingAndHookCheckStartsWhenPlanned) {
    FakeProcessHolder holder;
    TimedPacer pacer(std::nullopt, holder);
    const auto run = run_paced(pacer, microseconds(2000));
    EXPECT_GE(run.hook_started, run.hook_planned);
    EXPECT_TRUE(holder.steps().empty());
    EXPECT_EQ(run.record.held, Clock::duration::zero());
    EXPECT_EQ(run.record.calls, std::nullopt);
    EXPECT_FALSE(run.record.hold_failed);
}

// Each hold's freezes and thaws, and when the first thaw comes against hook-check's planned start.
TEST(TimedPacer, FreezesAtSendThawsAsPlannedAndFreezesAgainForTheSliceUntilHookCheckHasExited) {
    struct Case {
        TimedHold hold;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases{
        {{microseconds(3000), microseconds(0)}, {"hold 7", "release 7"}},
        {{microseconds(-1000), microseconds(0)}, {"hold 7", "release 7"}},
        {{microseconds(1000), microseconds(500)}, {"hold 7", "release 7", "hold 7", "release 7"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.hold.release_after_hook.count());
        FakeProcessHolder holder;
        TimedPacer pacer(test.hold, holder);
        PacedRun run;
        pacer.run_started("/sandbox", run.timeline);
        pacer.session_known(race_check::RunSession{timed_listener_id, {}, nullptr});
        pacer.send_starting();
        EXPECT_EQ(holder.steps(), std::vector<std::string>{"hold 7"});
        run.hook_planned = Clock::now() + microseconds(2000);
        pacer.await_hook_start(run.hook_planned);
        EXPECT_GE(Clock::now(), run.hook_planned);
        // hook-check "runs" until the thaw, and the slice's second freeze, have come.
        ASSERT_TRUE(holder.await_steps(test.hold.slice.count() > 0 ? 3 : 2));
        pacer.hook_exited();
        run.record = pacer.end();

        EXPECT_EQ(holder.steps(), test.steps);
        const auto held = event_times(*run.timeline, TimelineEventKind::ListenerHeld);
        const auto released = event_times(*run.timeline, TimelineEventKind::ListenerReleased);
        ASSERT_EQ(held.size(), test.steps.size() / 2);
        ASSERT_EQ(released.size(), held.size());
        EXPECT_GE(released[0], since_origin(*run.timeline, run.hook_planned) + test.hold.release_after_hook);
        if (held.size() == 2) {
            EXPECT_GE(held[1] - released[0], test.hold.slice);
        }
        auto stamped = Clock::duration::zero();
        for (std::size_t k = 0; k < held.size(); ++k) stamped += released[k] - held[k];
        // The timeline keeps whole microseconds: each stamp is up to one short.
        const auto rounding = microseconds(held.size());
        EXPECT_GE(run.record.held + rounding, stamped);
        EXPECT_LE(run.record.held, stamped + rounding);
        EXPECT_FALSE(run.record.hold_failed);
    }
}

// The first freeze refused, with room on the timeline for its event; or the
// slice's second freeze refused once the listener's lines have filled the
// timeline, which then keeps no trace of it: the record says so either way.
TEST(TimedPacer, AListenerThatCannotBeHeldMakesARunThatSaysSo) {
    struct Case {
        std::size_t holds_granted;
        bool flood_after_send;
        std::vector<std::string> steps;
        std::size_t failures_on_timeline;
    };
    const std::vector<Case> cases{
        {0, false, {}, 1},
        {1, true, {"hold 7", "release 7"}, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.holds_granted);
        FakeProcessHolder holder(test.holds_granted);
        TimedPacer pacer(TimedHold{microseconds(500), microseconds(200)}, holder);
        const auto run = run_paced(pacer, microseconds(1000), test.flood_after_send);
        EXPECT_TRUE(run.record.hold_failed);
        EXPECT_EQ(holder.steps(), test.steps);
        EXPECT_EQ(event_times(*run.timeline, TimelineEventKind::HoldFailed).size(), test.failures_on_timeline);
        if (test.steps.empty()) {
            EXPECT_EQ(run.record.held, Clock::duration::zero());
        }
    }
}

TEST(TimedPacer, ARunEndedBeforeHookCheckIsDueLetsTheListenerGo) {
    FakeProcessHolder holder;
    {
        TimedPacer pacer(TimedHold{microseconds(1000), microseconds(0)}, holder);
        auto timeline = std::make_shared<Timeline>();
        pacer.run_started("/sandbox", timeline);
        pacer.session_known(race_check::RunSession{timed_listener_id, {}, nullptr});
        pacer.send_starting();
    }
    EXPECT_EQ(holder.steps(), (std::vector<std::string>{"hold 7", "release 7"}));
}

}  // namespace
}  // namespace stress
