// The scripted child program started with its standard streams piped, and
// run to its end within bounds: what the process tests drive.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/process/bounded_run.hpp"
#include "platform/process/child.hpp"
#include "tests/support/scratch_folder.hpp"

namespace platform {

inline const std::string scripted_child_program = SHR_SUPPORT_DIR "/scripted_child";

// Starts the scripted child in `mode` with its input, output and error piped.
class ScriptedChild {
public:
    explicit ScriptedChild(const std::string& mode) {
        shr_test::write_bytes(home_.path() / "child_mode", mode);
        // The child and what it leaves behind carry HOME: their mark for end_descendants_carrying.
        ChildRequest request{scripted_child_program, {}, {{"HOME", home_.text()}}};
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

// Runs the child in `mode` to completion within `bounds` (deadline: `limit` from now).
inline BoundedRun run_within(ScriptedChild& scripted, std::chrono::milliseconds limit, RunBounds bounds = {}) {
    Child& child = scripted.child();
    bounds.deadline = std::chrono::steady_clock::now() + limit;
    auto ran = run_bounded(child, *child.take_stdin(), "input", *child.take_stdout(), *child.take_stderr(), bounds);
    EXPECT_TRUE(ran.ok()) << ran.error().describe();
    return ran.ok() ? std::move(ran.value()) : BoundedRun{};
}

}  // namespace platform
