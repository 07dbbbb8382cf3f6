// Interrupts held back while cleanups that must not be cut short run.
#include "platform/process/interrupts.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/unit/scripted_child.hpp"

namespace platform {
namespace {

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

}  // namespace
}  // namespace platform
