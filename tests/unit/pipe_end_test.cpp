// A pipe's end: both of a child's outputs drained at once, and a write to a child that has gone.
#include "platform/process/pipe_end.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/scripted_child.hpp"

namespace platform {
namespace {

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

TEST(PipeEnd, WritingToAChildThatHasGoneFailsWithBrokenPipeAndDoesNotEndUs) {
    ScriptedChild gone("early-exit");
    auto in = gone.child().take_stdin();
    EXPECT_EQ(gone.child().wait().value(), 1);
    const std::string bytes(1024, 'x');
    auto written = in->write_all(bytes);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, ErrorKind::BrokenPipe);
}

}  // namespace
}  // namespace platform
