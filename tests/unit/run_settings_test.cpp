// How many workers run the checks, and whether the output is coloured.
#include "runner/run_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "options_fixture.hpp"
#include "raised_text.hpp"
#include "runner/options.hpp"

namespace {

using runner::ColorChoice;
using runner::RunOptions;

// The option wins over CHECK_THREADS: the variable holds text that cannot be a number, yet the
// answer is 3 and nothing is raised.
TEST_F(Options, WorkerCount) {
    RunOptions options;
    environment.set("CHECK_THREADS", "x");
    options.test_threads = 3;
    EXPECT_EQ(runner::worker_count(options), 3u);

    // With the option cleared the variable decides, and a leading plus sign is accepted.
    options.test_threads.reset();
    environment.set("CHECK_THREADS", "+2");
    EXPECT_EQ(runner::worker_count(options), 2u);
    // The last value is two to the power 64, one more than a 64-bit unsigned integer holds, so
    // overflow must raise and not wrap to 0. An empty value is an error too, not the same as an
    // unset variable.
    for (const char* bad : {"0", "", "x", "-1", "18446744073709551616"}) {
        environment.set("CHECK_THREADS", bad);
        EXPECT_EQ(raised_text([&] { runner::worker_count(options); }),
                  "CHECK_THREADS is `" + std::string(bad) + "`, should be a positive integer.");
    }

    environment.remove("CHECK_THREADS");
    // The standard library may answer 0 when the number of processors is unknown; one worker is
    // expected then.
    const unsigned processors = std::thread::hardware_concurrency();
    EXPECT_EQ(runner::worker_count(options), processors == 0 ? 1u : processors);
}

TEST_F(Options, WantsColor) {
    const struct {
        ColorChoice color;
        bool no_capture;
        bool terminal;
        bool expected;
    } cases[] = {
        {ColorChoice::Always, true, false, true}, {ColorChoice::Never, false, true, false},
        {ColorChoice::Auto, false, true, true},   {ColorChoice::Auto, false, false, false},
        {ColorChoice::Auto, true, true, false},
    };
    // Always and Never hold against the other two inputs, while Auto gives colour on a terminal
    // unless no_capture is set.
    for (const auto& c : cases) {
        RunOptions options;
        options.color = c.color;
        options.no_capture = c.no_capture;
        EXPECT_EQ(runner::wants_color(options, c.terminal), c.expected)
            << static_cast<int>(c.color) << c.no_capture << c.terminal;
    }
}

}  // namespace
