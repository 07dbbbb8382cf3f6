// Whether a run's two claims were open at once, from its timeline and its held calls.
#include "stress/records/types/claims_met.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "stress/records/types/run_record.hpp"

namespace stress {
namespace {

using Kind = race_check::TimelineEventKind;
using race_check::Timeline;

// Each case writes its events to a timeline, adds a held call where asked, and compares
// claims_met() with the expected answer. The cases come in near pairs with almost the same times,
// so that one detail, such as a short release or the run class, decides the result.
TEST(ClaimsMet, BothClaimsOpenAtOnceOrAHoldAtACallFired) {
    struct Event {
        Kind kind;
        long ms;
        bool body = false;
    };
    // Common to all cases: the send exits at 20, and the other times are to be read against that.
    const std::vector<Event> send{{Kind::SendStarted, 10}, {Kind::SendExited, 20}};
    // In the first case the line at 25 precedes hook-check's start at 30, so the claims never met;
    // starting at 22 instead they did. Held from 5 to 41, the listener is stopped for all of
    // hook-check's 22 to 40 and can't have met it. The aligned slice is also held across
    // hook-check's run, from 24 to 41, but was let go from 20 to 24 and printed afterwards, so its
    // claim may already have been open.
    const struct {
        const char* what;
        std::vector<Event> events;
        RunClass run_class;
        bool held_at_a_call;
        bool met;
    } cases[] = {
        {"hook-check started after the listener printed",
         {{Kind::ListenerLine, 25, true}, {Kind::HookStarted, 30}, {Kind::HookExited, 40}},
         RunClass::ViaStream,
         false,
         false},
        {"hook-check ran before the listener printed",
         {{Kind::HookStarted, 22}, {Kind::ListenerLine, 25, true}, {Kind::HookExited, 40}},
         RunClass::ViaStream,
         false,
         true},
        {"hook-check claimed, the listener never printed",
         {{Kind::HookStarted, 22}, {Kind::HookExited, 40}},
         RunClass::ViaHookCheck,
         false,
         true},
        {"the listener held still for all of hook-check's run",
         {{Kind::ListenerHeld, 5}, {Kind::HookStarted, 22}, {Kind::HookExited, 40}, {Kind::ListenerReleased, 41}},
         RunClass::ViaHookCheck,
         false,
         false},
        {"an aligned slice: let go at the landing, held again before hook-check started",
         {{Kind::ListenerHeld, 5},
          {Kind::ListenerReleased, 20},
          {Kind::ListenerHeld, 24},
          {Kind::HookStarted, 25},
          {Kind::HookExited, 40},
          {Kind::ListenerReleased, 41},
          {Kind::ListenerLine, 45, true}},
         RunClass::ViaStream,
         false,
         true},
        {"the listener let go while hook-check ran",
         {{Kind::ListenerHeld, 5}, {Kind::HookStarted, 22}, {Kind::ListenerReleased, 25}, {Kind::HookExited, 40}},
         RunClass::ViaHookCheck,
         false,
         true},
        {"held at a call inside its claim until hook-check exited",
         {{Kind::HookStarted, 22}, {Kind::ListenerHeld, 21}, {Kind::HookExited, 40}, {Kind::ListenerReleased, 41}},
         RunClass::ViaHookCheck,
         true,
         true},
        {"a duplicate, whatever the times",
         {{Kind::ListenerLine, 25, true}, {Kind::HookStarted, 30}, {Kind::HookExited, 40}},
         RunClass::Duplicate,
         false,
         true},
        {"not judged", {{Kind::HookStarted, 22}, {Kind::HookExited, 40}}, RunClass::ProductFailure, false, false},
    };
    for (const auto& c : cases) {
        RunRecord record;
        record.run_class = c.run_class;
        record.observation.timeline = std::make_shared<Timeline>(Timeline::Clock::time_point{});
        // The send's events go in first, then the case's own in the order written. That is not
        // always time order: one case lists an event at 22 before one at 21, so the answer must
        // come from the times.
        for (const auto& events : {send, c.events}) {
            for (const auto& event : events) {
                record.observation.timeline->record_at(
                    event.kind, Timeline::Clock::time_point{} + std::chrono::milliseconds(event.ms), event.body);
            }
        }
        // By its timeline alone this case looks like the listener held still, stopped from 21 to
        // 41 around hook-check's 22 to 40. The held call tells them apart: the listener was
        // stopped inside its claim. The other cases have no trace at all.
        if (c.held_at_a_call) {
            record.observation.calls.emplace();
            record.observation.calls->listener.push_back({});
            record.observation.calls->listener.back().held = true;
        }
        EXPECT_EQ(claims_met(record), c.met) << c.what;
    }
}

}  // namespace
}  // namespace stress
