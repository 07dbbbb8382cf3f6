#include "platform/process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_folder.hpp"

namespace platform {
namespace {

const std::string child_program = SHR_SUPPORT_DIR "/scripted_child";

// Starts the scripted child in `mode` with its input, output and error piped.
class ScriptedChild {
public:
    explicit ScriptedChild(const std::string& mode) {
        shr_test::write_bytes(home_.path() / "child_mode", mode);
        ProcessSpec spec{child_program, {}, {{"HOME", home_.text()}}};
        spec.stdin_mode = spec.stdout_mode = spec.stderr_mode = StdioMode::Pipe;
        auto started = Child::start(spec);
        EXPECT_TRUE(started.ok()) << started.error().describe();
        child_.emplace(std::move(started.value()));
    }
    Child& child() { return *child_; }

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
    auto started = Child::start(ProcessSpec{"/no/such/program", {}, {}});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().kind, ErrorKind::NotFound);
    EXPECT_THAT(started.error().describe(), ::testing::HasSubstr("/no/such/program"));
}

}  // namespace
}  // namespace platform
