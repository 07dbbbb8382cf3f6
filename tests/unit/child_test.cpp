// A started child: its exit status, its end when terminated or dropped, and what it inherits.
#include "platform/process/child.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/process/own_process.hpp"
#include "platform/process/pipe_end.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/unit/scripted_child.hpp"

namespace platform {
namespace {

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

}  // namespace
}  // namespace platform
