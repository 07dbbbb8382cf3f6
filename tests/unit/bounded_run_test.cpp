// A child run within a deadline and an output cap, and ended however the run stops.
#include "platform/process/bounded_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/descendants.hpp"
#include "platform/process/internal/bounded_run_seam.hpp"
#include "platform/process/own_process.hpp"
#include "tests/unit/scripted_child.hpp"

namespace platform {
namespace {

TEST(RunBounded, EndsTheChildAtTheDeadlineAndPastTheOutputCap) {
    struct Case {
        std::string mode;
        std::size_t cap;
        // A child that never ends meets any deadline; the flood's deadline is
        // far beyond a slow start, so only the cap can end it.
        std::chrono::milliseconds limit;
        std::vector<RunEnd> ends;  // the one that happens first may vary
        std::vector<int> exit_codes;
    };
    // Termination is asynchronous on Windows: a flooding child may first meet
    // its closed output pipe and exit 70 on its own.
    const Case cases[] = {
        {"hang", SIZE_MAX, std::chrono::milliseconds(300), {RunEnd::DeadlinePassed}, {terminated_exit_code}},
        {"flood",
         1000,
         std::chrono::minutes(2),
         {RunEnd::OutputCapped, RunEnd::ErrorOutputCapped},
         {terminated_exit_code, 70}},
    };
    for (const auto& c : cases) {
        ScriptedChild scripted(c.mode);
        RunBounds bounds;
        bounds.output_cap = c.cap;
        const BoundedRun run = run_within(scripted, c.limit, bounds);
        EXPECT_THAT(c.ends, ::testing::Contains(run.end)) << c.mode;
        EXPECT_LE(run.output.out.size(), c.cap) << c.mode;
        EXPECT_LE(run.output.err.size(), c.cap) << c.mode;
        EXPECT_THAT(c.exit_codes, ::testing::Contains(scripted.child().wait().value())) << c.mode;
    }
}

TEST(RunBounded, ReadsEverythingOfAChildThatExitsInTime) {
    ScriptedChild flood("flood");
    const BoundedRun run = run_within(flood, std::chrono::minutes(2));
    EXPECT_EQ(run.end, RunEnd::Exited);
    EXPECT_EQ(run.output.out, std::string(256 * 1024, 'o'));
    EXPECT_EQ(run.output.err, std::string(256 * 1024, 'e'));
    EXPECT_EQ(flood.child().wait().value(), 0);

    ScriptedChild dropped("flood");
    RunBounds bounds;
    bounds.keep_output = false;
    bounds.output_cap = 10;  // never reached: nothing is kept
    const BoundedRun quiet = run_within(dropped, std::chrono::minutes(2), bounds);
    EXPECT_EQ(quiet.end, RunEnd::Exited);
    EXPECT_EQ(quiet.output.out, "");
    EXPECT_EQ(dropped.child().wait().value(), 0);
}

// A child cut short that cannot be ended (its end step fails) still holds
// its output pipes open and never reads its input: the run fails with the end
// step's error at once, without waiting on those pipes (a hang here is caught
// by the test's own timeout). The record's end then ends the child.
TEST(RunBounded, AChildThatCannotBeEndedFailsTheRunWithoutWaitingOnItsPipes) {
    ScriptedChild hanging("hang");
    Child& child = hanging.child();
    RunBounds bounds;
    bounds.deadline = std::chrono::steady_clock::now();  // passed: the child is to be ended at once
    // Far more than a pipe holds, so that writing it blocks.
    const std::string input(4 * 1024 * 1024, 'i');
    const OsError refusal{"TerminateJobObject", 5, "Access is denied."};
    int end_attempts = 0;
    auto ran = run_bounded_ending_with(child, *child.take_stdin(), input, *child.take_stdout(), *child.take_stderr(),
                                       bounds, [&]() -> Status {
                                           ++end_attempts;
                                           return refusal;
                                       });
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().describe(), refusal.describe());
    EXPECT_EQ(end_attempts, 1);
    EXPECT_TRUE(process_running(child.id()));
}

// A leftover that left the child's group and holds its output: the run ends
// after the grace, and the leftover is gone once the run's sweep is done (on
// Windows the child's job already ended it with the run).
TEST(RunBounded, ALeftoverHoldingTheOutputEndsWithTheRunAndItsSweep) {
    own_all_descendants();  // the leftover, orphaned, comes to us
    ScriptedChild leaver("leave-holder");
    RunBounds bounds;
    bounds.grace_after_exit = std::chrono::milliseconds(100);
    const BoundedRun run = run_within(leaver, std::chrono::minutes(2), bounds);
    EXPECT_EQ(run.end, RunEnd::Exited);
    EXPECT_EQ(leaver.child().wait().value(), 0);
    const auto holder = static_cast<std::uint32_t>(std::stoul(run.output.out));
    end_descendants_carrying(leaver.mark());
    EXPECT_FALSE(process_running(holder));
}

}  // namespace
}  // namespace platform
