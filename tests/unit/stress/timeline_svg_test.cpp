// A run's timeline as a picture: a lane per process, the body's marks and the overlap.
#include "stress/report/timeline_svg.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

using Kind = race_check::TimelineEventKind;
using race_check::Timeline;

// The picture is checked by counting the class and data-lane attributes in its text, so
// coordinates and colours may change freely.
TEST(TimelineSvg, LanesBodyMarksAndTheOverlapOfADuplicate) {
    const std::string svg = timeline_svg(duplicate_run(), "run 17: duplicate, gap 2 ms");
    for (const char* lane : {"listener", "send", "hook-check", "stop"}) {
        EXPECT_EQ(count_of(svg, "<g class=\"lane\" data-lane=\"" + std::string(lane) + "\""), 1u) << lane;
    }
    EXPECT_EQ(count_of(svg, "class=\"body-mark\" data-lane=\"listener\""), 1u);
    EXPECT_EQ(count_of(svg, "class=\"body-mark\" data-lane=\"hook-check\""), 1u);
    EXPECT_EQ(count_of(svg, "class=\"overlap\""), 1u);
    EXPECT_EQ(count_of(svg, "<title>run 17: duplicate, gap 2 ms</title>"), 1u);

    // Delivered by the listener before hook-check started: nothing overlaps, one mark.
    RunRecord clean = duplicate_run();
    // The clean run is the duplicate with three changes: its class, an empty hook-check output and
    // a new timeline.
    clean.run_class = RunClass::ViaStream;
    clean.observation.hook_output.clear();
    // The timeline is held by a shared pointer, so a new one is made and filled instead of
    // changing events that another record may share. It starts at the clock's zero point, which
    // lets the copied offsets be added to that same point below.
    clean.observation.timeline = std::make_shared<Timeline>(Timeline::Clock::time_point{});
    for (const auto& event : duplicate_run().observation.timeline->events()) {
        // Only the listener line that carries a body moves, to 531 ms; lines without a body and
        // the other events keep their times.
        const auto at = event.kind == Kind::ListenerLine && event.body ? std::chrono::milliseconds(531) : event.at;
        clean.observation.timeline->record_at(event.kind, Timeline::Clock::time_point{} + at, event.body);
    }
    const std::string clean_svg = timeline_svg(clean, "run 3: via_stream, gap 2 ms");
    EXPECT_EQ(count_of(clean_svg, "class=\"overlap\""), 0u);
    // The listener's mark must stay while the overlap and hook-check's mark go, so an empty
    // drawing would not pass.
    EXPECT_EQ(count_of(clean_svg, "class=\"body-mark\" data-lane=\"listener\""), 1u);
    EXPECT_EQ(count_of(clean_svg, "class=\"body-mark\" data-lane=\"hook-check\""), 0u);
}

}  // namespace
}  // namespace stress
