// The seam of run_bounded that tests use; internal to platform/ and its tests.
#pragma once

#include <functional>
#include <string_view>

#include "platform/process/bounded_run.hpp"
#include "platform/process/child.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform {

// run_bounded with the step that ends the child's group given: run_bounded
// passes Child::terminate. A test passes a step that fails, which stands for
// a child that cannot be ended.
Result<BoundedRun> run_bounded_ending_with(Child& child, PipeEnd in, std::string_view input, PipeEnd out, PipeEnd err,
                                           const RunBounds& bounds, const std::function<Status()>& end_child);

}  // namespace platform
