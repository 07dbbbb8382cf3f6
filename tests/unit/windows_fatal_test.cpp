// On Windows the paths that end the process end it through the OS's own
// facilities: fast-fail (0xC0000409) after the failure messages, and the
// stack-overflow status after the overflow message, an unhandled exception's
// code after its message, with no debugger started. Read through
// GetExitCodeProcess, which shows the whole status (a POSIX parent under an
// emulator sees only its low byte).
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/process/child.hpp"
#include "platform/process/pipe_end.hpp"

namespace {

struct Ended {
    std::uint32_t status;
    std::string err;
};

Ended run_fatal_path(const std::string& path) {
    platform::ChildRequest request{SHR_SUPPORT_DIR "/fatal_paths", {path}, {}};
    request.stdout_mode = platform::StdioMode::Pipe;
    request.stderr_mode = platform::StdioMode::Pipe;
    auto child = platform::Child::start(request);
    EXPECT_TRUE(child) << path;
    if (!child) return {};
    auto out = child.value().take_stdout();
    auto err = child.value().take_stderr();
    auto collected = platform::read_both(*out, *err);
    auto status = child.value().wait();
    EXPECT_TRUE(collected && status) << path;
    return {static_cast<std::uint32_t>(status.value()), collected ? collected.value().err : std::string()};
}

TEST(WindowsFatalPaths, AbortingPathsEndWithTheFastFailStatus) {
    const std::pair<const char*, const char*> cases[] = {
        {"foreign", "fatal runtime error: "},
        {"hook-fixed", "thread panicked while processing panic. aborting.\n"},
        {"unwinding", "thread caused non-unwinding panic. aborting.\n"},
    };
    for (const auto& [path, message] : cases) {
        const Ended ended = run_fatal_path(path);
        EXPECT_EQ(ended.status, 0xC0000409u) << path;
        EXPECT_NE(ended.err.find(message), std::string::npos) << path << ": " << ended.err;
    }
}

TEST(WindowsFatalPaths, StackOverflowIsReportedThenEndsWithTheOverflowStatus) {
    const Ended ended = run_fatal_path("overflow-named");
    EXPECT_EQ(ended.status, 0xC00000FDu);
    EXPECT_NE(ended.err.find("thread 'deep recursion' ("), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find(") has overflowed its stack\n"), std::string::npos) << ended.err;
}

TEST(WindowsFatalPaths, AnUnhandledExceptionIsReportedThenEndsWithItsCode) {
    const Ended ended = run_fatal_path("fault");
    EXPECT_EQ(ended.status, 0xC0000005u);
    EXPECT_NE(ended.err.find("\nthread 'faulting thread' ("), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find(") faulted with exception 0xC0000005 at 0x"), std::string::npos) << ended.err;
}

}  // namespace
