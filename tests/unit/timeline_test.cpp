#include "race_check/types/timeline.hpp"

#include <gtest/gtest.h>

namespace race_check {
namespace {

using std::chrono::microseconds;

TEST(Timeline, EventsComeInOrderOfTimeWithEqualTimesInRecordingOrder) {
    const auto origin = Timeline::Clock::now();
    Timeline timeline(origin);
    timeline.record_at(TimelineEventKind::HookStarted, origin + microseconds(30));
    timeline.record_at(TimelineEventKind::ListenerLine, origin + microseconds(10), true);
    timeline.record_at(TimelineEventKind::Held, origin + microseconds(30));
    const std::vector<TimelineEvent> expected{{TimelineEventKind::ListenerLine, microseconds(10), true},
                                              {TimelineEventKind::HookStarted, microseconds(30), false},
                                              {TimelineEventKind::Held, microseconds(30), false}};
    EXPECT_EQ(timeline.events(), expected);
    EXPECT_EQ(timeline_event_name(TimelineEventKind::ListenerLine), "listener_line");
}

TEST(Timeline, KeepsAtMostItsCapAndCountsTheRest) {
    Timeline timeline;
    for (std::size_t i = 0; i < Timeline::event_cap + 3; ++i) timeline.record(TimelineEventKind::ListenerLine);
    EXPECT_EQ(timeline.events().size(), Timeline::event_cap);
    EXPECT_EQ(timeline.dropped(), 3u);
}

}  // namespace
}  // namespace race_check
