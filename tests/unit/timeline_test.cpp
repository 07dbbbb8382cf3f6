/*
 * Pins how a timeline orders, names and limits the events put into it. Events recorded with a
 * clock reading come back as offsets from the origin given at construction, so the expected values
 * are exact and do not depend on when the test runs.
 */
#include "race_check/types/timeline.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace race_check {
namespace {

using std::chrono::microseconds;

TEST(Timeline, EventsComeInOrderOfTimeWithEqualTimesInRecordingOrder) {
    const auto origin = Timeline::Clock::now();
    Timeline timeline(origin);
    timeline.record_at(TimelineEventKind::HookStarted, origin + microseconds(30));
    timeline.record_at(TimelineEventKind::ListenerLine, origin + microseconds(10), true);
    timeline.record_at(TimelineEventKind::ListenerHeld, origin + microseconds(30));
    // Recorded at 30, 10 and 30 microseconds, the events come back as 10, 30, 30. The two equal
    // ones keep their recording order, so a sort that is not stable could break this. The flag is
    // false where record_at was not given one.
    const std::vector<TimelineEvent> expected{{TimelineEventKind::ListenerLine, microseconds(10), true},
                                              {TimelineEventKind::HookStarted, microseconds(30), false},
                                              {TimelineEventKind::ListenerHeld, microseconds(30), false}};
    EXPECT_EQ(timeline.events(), expected);
}

// The names are the records' bytes: files written by earlier versions are read
// by them, so a kind renamed in code keeps its name, and no two kinds share one.
TEST(Timeline, EachKindKeepsItsOwnNameInTheRecords) {
    using Kind = TimelineEventKind;
    const std::vector<std::pair<Kind, std::string>> names{
        {Kind::ListenerStarted, "listener_started"},
        {Kind::ListenerReady, "listener_ready"},
        {Kind::SendStarted, "send_started"},
        {Kind::SendExited, "send_exited"},
        {Kind::HookStarted, "hook_started"},
        {Kind::HookExited, "hook_exited"},
        {Kind::ListenerLine, "listener_line"},
        {Kind::ListenerHeld, "held"},
        {Kind::ListenerReleased, "released"},
        {Kind::StopStarted, "stop_started"},
        {Kind::StopExited, "stop_exited"},
        {Kind::ListenerExited, "listener_exited"},
        {Kind::HookHeld, "hook_held"},
        {Kind::HookReleased, "hook_released"},
        {Kind::HoldFailed, "hold_failed"},
    };
    // Holds as long as kinds are numbered from 0 without gaps and the constant names the last of
    // them. A kind added at the end then fails here until it gets a row above.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(last_timeline_event_kind) + 1) << "a kind without its name here";
    std::set<std::string> seen;
    for (const auto& [kind, name] : names) {
        EXPECT_EQ(timeline_event_name(kind), name);
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
}

TEST(Timeline, KeepsAtMostItsCapAndCountsTheRest) {
    Timeline timeline;
    // The three records past the cap add no events but are still counted, so a reader can tell
    // that the timeline is incomplete.
    for (std::size_t i = 0; i < Timeline::event_cap + 3; ++i) timeline.record(TimelineEventKind::ListenerLine);
    EXPECT_EQ(timeline.events().size(), Timeline::event_cap);
    EXPECT_EQ(timeline.dropped(), 3u);
}

}  // namespace
}  // namespace race_check
