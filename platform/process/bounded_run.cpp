// What a bounded run does on every OS: the child itself is what is ended.
#include "platform/process/internal/bounded_run_seam.hpp"

#include <utility>

namespace platform {

Result<BoundedRun> run_bounded(Child& child, PipeEnd in, std::string_view input, PipeEnd out, PipeEnd err,
                               const RunBounds& bounds) {
    return run_bounded_ending_with(child, std::move(in), input, std::move(out), std::move(err), bounds,
                                   [&child] { return child.terminate(); });
}

}  // namespace platform
