#include "platform/process/bounded_run.hpp"
#include "platform/process/child.hpp"
#include "platform/process/descendants.hpp"
#include "platform/process/interrupts.hpp"
#include "platform/process/own_process.hpp"
#include "platform/process/pipe_end.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/internal/warning.hpp"
#include "platform/process/internal/bounded_run_seam.hpp"
#include "tests/support/scratch_folder.hpp"

namespace platform {
namespace {

const std::string child_program = SHR_SUPPORT_DIR "/scripted_child";

// Starts the scripted child in `mode` with its input, output and error piped.
class ScriptedChild {
public:
    explicit ScriptedChild(const std::string& mode) {
        shr_test::write_bytes(home_.path() / "child_mode", mode);
        // The child and what it leaves behind carry HOME: their mark for end_descendants_carrying.
        ChildRequest request{child_program, {}, {{"HOME", home_.text()}}};
        request.stdin_mode = request.stdout_mode = request.stderr_mode = StdioMode::Pipe;
        auto started = Child::start(request);
        EXPECT_TRUE(started.ok()) << started.error().describe();
        child_.emplace(std::move(started.value()));
    }
    Child& child() { return *child_; }
    std::string mark() const { return "HOME=" + home_.text(); }

private:
    shr_test::ScratchFolder home_;
    std::optional<Child> child_;
};

TEST(ReadBoth, DrainsMoreThanAPipeHoldsOnBothStreams) {
    ScriptedChild flood("flood");
    flood.child().take_stdin()->close();
    auto out = flood.child().take_stdout();
    auto err = flood.child().take_stderr();
    auto collected = read_both(*out, *err);
    ASSERT_TRUE(collected.ok());
    EXPECT_EQ(collected.value().out, std::string(256 * 1024, 'o'));
    EXPECT_EQ(collected.value().err, std::string(256 * 1024, 'e'));
    EXPECT_EQ(flood.child().wait().value(), 0);
}

TEST(ReadBoth, AClosedEndCountsAsEnded) {
    PipeEnd none;
    auto collected = read_both(none, none);
    ASSERT_TRUE(collected.ok());
    EXPECT_EQ(collected.value().out, "");
}

// The child in `mode` exits with `code`, as seen by wait (twice) and by polling.
void expect_exit_code(const std::string& mode, int code) {
    ScriptedChild waited(mode);
    EXPECT_EQ(waited.child().wait().value(), code) << mode;
    EXPECT_EQ(waited.child().wait().value(), code) << mode << ", asked again";

    ScriptedChild polled(mode);
    ExitPoll poll;
    while (!poll) {
        auto result = polled.child().try_wait();
        ASSERT_TRUE(result.ok());
        poll = result.value();
    }
    EXPECT_EQ(*poll, code) << mode;
}

TEST(Child, ExitCodeIsTheStatus) {
    for (const int code : {0, 3, 255}) expect_exit_code("exit-" + std::to_string(code), code);
}

// Signals are POSIX's; the Windows suite leaves this test out.
TEST(Child, ASignalGivesMinusOne) { expect_exit_code("terminate", -1); }

TEST(Child, TerminateEndsARunningChild) {
    ScriptedChild blocked("record");  // reads its input, which we never close
    const std::uint32_t id = blocked.child().id();
    EXPECT_TRUE(process_running(id));
    EXPECT_FALSE(blocked.child().try_wait().value().has_value());
    ASSERT_TRUE(blocked.child().terminate().ok());
    EXPECT_EQ(blocked.child().wait().value(), terminated_exit_code);
    EXPECT_FALSE(process_running(id));
}

TEST(PipeEnd, WritingToAChildThatHasGoneFailsWithBrokenPipeAndDoesNotEndUs) {
    ScriptedChild gone("early-exit");
    auto in = gone.child().take_stdin();
    EXPECT_EQ(gone.child().wait().value(), 1);
    const std::string bytes(1024, 'x');
    auto written = in->write_all(bytes);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, ErrorKind::BrokenPipe);
}

TEST(Child, MissingProgramIsAnErrorNamingIt) {
    auto started = Child::start(ChildRequest{"/no/such/program", {}, {}});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().kind, ErrorKind::NotFound);
    EXPECT_THAT(started.error().describe(), ::testing::HasSubstr("/no/such/program"));
}

TEST(Child, DestroyingTheRecordEndsTheChild) {
    std::uint32_t id = 0;
    {
        ScriptedChild hanging("hang");
        id = hanging.child().id();
        EXPECT_TRUE(process_running(id));
    }
    EXPECT_FALSE(process_running(id));
}

// A descriptor the caller left inheritable (as a shell passes its fd 10 on)
// never reaches a child.
TEST(Child, GetsNoDescriptorButItsStandardStreams) {
    shr_test::ScratchFolder folder;
    shr_test::write_bytes(folder.path() / "file", "x");
    std::FILE* inheritable = std::fopen((folder.path() / "file").string().c_str(), "r");  // no close-on-exec
    ASSERT_NE(inheritable, nullptr);
    for (const auto& [fd, expected] : {std::pair{fileno(inheritable), "closed"}, {2, "open"}}) {
        ScriptedChild child("has-fd-" + std::to_string(fd));
        child.child().take_stdin()->close();
        auto out = child.child().take_stdout();
        auto err = child.child().take_stderr();
        auto collected = read_both(*out, *err);
        EXPECT_EQ(collected.value().out, expected) << fd;
    }
    std::fclose(inheritable);
}

// Runs the child in `mode` to completion within `bounds` (deadline: `limit` from now).
BoundedRun run_within(ScriptedChild& scripted, std::chrono::milliseconds limit, RunBounds bounds = {}) {
    Child& child = scripted.child();
    bounds.deadline = std::chrono::steady_clock::now() + limit;
    auto ran = run_bounded(child, *child.take_stdin(), "input", *child.take_stdout(), *child.take_stderr(), bounds);
    EXPECT_TRUE(ran.ok()) << ran.error().describe();
    return ran.ok() ? std::move(ran.value()) : BoundedRun{};
}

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

TEST(EndDescendantsCarrying, LeavesOthersAlone) {
    own_all_descendants();
    ScriptedChild leaver("leave-holder");
    const BoundedRun run = run_within(leaver, std::chrono::minutes(2));
    const auto holder = static_cast<std::uint32_t>(std::stoul(run.output.out));
    ScriptedChild other("hang");  // a live record: never swept
    end_descendants_carrying("HOME=/no/such/mark");
    end_descendants_carrying(other.mark());
    EXPECT_TRUE(process_running(holder));
    EXPECT_TRUE(process_running(other.child().id()));
    end_descendants_carrying(leaver.mark());
    EXPECT_FALSE(process_running(holder));
}

// A deferral opened inside another on the same thread neither deadlocks nor
// lets an interrupt through: the interrupt's cleanups wait for the outer one
// to end, and the process then ends with the signal (POSIX's; the Windows
// suite leaves this test out).
TEST(InterruptsDeferred, NestOnOneThreadAndHoldTheInterruptUntilTheOuterOneEnds) {
    ScriptedChild deferring("nested-deferral");
    Child& child = deferring.child();
    RunBounds bounds;
    bounds.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);  // a hang fails the run
    auto ran = run_bounded(child, *child.take_stdin(), "", *child.take_stdout(), *child.take_stderr(), bounds);
    ASSERT_TRUE(ran.ok()) << ran.error().describe();
    EXPECT_EQ(ran.value().end, RunEnd::Exited) << ran.value().output.out;
    EXPECT_EQ(ran.value().output.out, "nested\nclosing\ncleanup after the deferral\n");
    EXPECT_EQ(ran.value().output.err, "");
    EXPECT_EQ(child.wait().value(), -1);
}

// The one line a degraded start leaves on standard error.
TEST(DegradedWarning, NamesTheCallTheOsMessageAndWhatIsLost) {
    EXPECT_EQ(degraded_warning(OsError{"prctl PR_SET_CHILD_SUBREAPER", 22, "Invalid argument"}, "a thing is lost"),
              "warning: prctl PR_SET_CHILD_SUBREAPER: Invalid argument (os error 22); a thing is lost\n");
    EXPECT_EQ(degraded_warning(OsError{"read interrupt pipe", 0, "ended"}, "no interrupts"),
              "warning: read interrupt pipe: ended; no interrupts\n");
}

}  // namespace
}  // namespace platform
