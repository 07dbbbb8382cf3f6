/*
 * Checks that a ListenerFreeze turns repeated requests into single steps. It needs a timeline to
 * stamp and a listener's id before freeze() does anything. The holder shows what was really asked
 * of the process, the timeline shows what was stamped, and the two must agree with the state and
 * the total time the freeze reports.
 */
#include "stress/pacing/listener_freeze.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/unit/stress/pacing/fake_process_holder.hpp"

namespace stress {
namespace {

using race_check::Timeline;
using race_check::TimelineEventKind;

std::vector<TimelineEventKind> event_kinds(const Timeline& timeline) {
    std::vector<TimelineEventKind> found;
    for (const auto& event : timeline.events()) found.push_back(event.kind);
    return found;
}

// Seven more calls after the early ones yield only four steps: the second freeze() and the second
// thaw() in a row do nothing, and a later freeze() starts a new period that adds to the total.
TEST(ListenerFreeze, FreezesOnceAndThawsOnceStampingEachStepAndAddingUpTheTimeFrozen) {
    FakeProcessHolder holder;
    auto timeline = std::make_shared<Timeline>();
    ListenerFreeze freeze(holder);
    freeze.set_timeline(timeline);
    freeze.freeze();  // the listener is not known yet: nothing to hold
    freeze.set_listener(7);
    freeze.thaw();  // not frozen: nothing to let go
    EXPECT_TRUE(holder.steps().empty());

    freeze.freeze();
    freeze.freeze();
    EXPECT_TRUE(freeze.frozen());
    freeze.thaw();
    freeze.thaw();
    freeze.freeze();
    freeze.thaw();
    EXPECT_EQ(holder.steps(), (std::vector<std::string>{"hold 7", "release 7", "hold 7", "release 7"}));
    EXPECT_EQ(event_kinds(*timeline),
              (std::vector<TimelineEventKind>{TimelineEventKind::ListenerHeld, TimelineEventKind::ListenerReleased,
                                              TimelineEventKind::ListenerHeld, TimelineEventKind::ListenerReleased}));
    const auto events = timeline->events();
    // Events come in pairs of held and released, so 0 to 1 is the first frozen period and 2 to 3
    // the second; the running time between them is left out.
    const auto stamped = (events[1].at - events[0].at) + (events[3].at - events[2].at);
    // The timeline keeps whole microseconds: each stamp is up to one short.
    const auto rounding = std::chrono::microseconds(2);
    // A period's length is off by less than one microsecond either way: 10.9 to 20.1 lasts 9.2 but
    // is stamped as 10 to 20. Two periods make that less than two, so both sides get the
    // allowance.
    EXPECT_GE(freeze.frozen_total() + rounding, stamped);
    EXPECT_LE(freeze.frozen_total(), stamped + rounding);
    EXPECT_FALSE(freeze.failed());
}

// The fake refuses every hold. The second freeze() stamps no further failure, and thaw() must not
// reach the holder, which would note a release even without a hold.
TEST(ListenerFreeze, ARefusedFreezeIsStampedOnceAsAFailedHoldAndLeavesNothingToThaw) {
    FakeProcessHolder holder(/*holds_granted=*/0);
    auto timeline = std::make_shared<Timeline>();
    ListenerFreeze freeze(holder);
    freeze.set_timeline(timeline);
    freeze.set_listener(7);
    freeze.freeze();
    freeze.freeze();
    freeze.thaw();
    EXPECT_FALSE(freeze.frozen());
    EXPECT_TRUE(freeze.failed());
    EXPECT_TRUE(holder.steps().empty());
    EXPECT_EQ(event_kinds(*timeline), (std::vector<TimelineEventKind>{TimelineEventKind::HoldFailed}));
    EXPECT_EQ(freeze.frozen_total(), std::chrono::steady_clock::duration::zero());
}

}  // namespace
}  // namespace stress
