// A child started under a call watch with its output piped, and run to its end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/call_watch/call_watch.hpp"

namespace shr_test {

inline platform::Result<platform::Child> start_watched(const std::string& program,
                                                       const std::vector<std::string>& arguments,
                                                       const std::shared_ptr<platform::CallWatch>& watch) {
    platform::ChildRequest request{program, arguments, {}};
    request.stdin_mode = platform::StdioMode::Null;
    request.stdout_mode = platform::StdioMode::Pipe;
    request.stderr_mode = platform::StdioMode::Pipe;
    request.call_watch = watch;
    return platform::Child::start(request);
}

struct Finished {
    platform::CollectedOutput output;
    int code = -2;  // when it could not be waited for
};

// Reads the child's output to its end and waits for it.
inline Finished finish(platform::Child& child) {
    Finished finished;
    auto out = child.take_stdout();
    auto err = child.take_stderr();
    auto collected = platform::read_both(*out, *err);
    EXPECT_TRUE(collected.ok());
    if (collected.ok()) finished.output = std::move(collected.value());
    auto code = child.wait();
    EXPECT_TRUE(code.ok());
    if (code.ok()) finished.code = code.value();
    return finished;
}

}  // namespace shr_test
