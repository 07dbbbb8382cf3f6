// A child run to completion within bounds: its input written, both outputs
// read at once and capped, the child ended when it runs past its deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/error.hpp"
#include "platform/process/child.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform {

// Bounds on one run of a child to completion.
struct RunBounds {
    std::chrono::steady_clock::time_point deadline;  // the child is ended when it passes
    std::size_t output_cap = SIZE_MAX;               // bytes kept of each output stream; more ends the child
    bool keep_output = true;                         // false: the output is read and dropped, never capped
    // How long the pipes are still read once the child has exited: a process
    // it left behind may hold them open.
    std::chrono::milliseconds grace_after_exit{1000};
};

enum class RunEnd { Exited, DeadlinePassed, OutputCapped, ErrorOutputCapped };

struct BoundedRun {
    CollectedOutput output;              // what was read, at most output_cap bytes of each stream
    RunEnd end = RunEnd::Exited;         // anything but Exited: the child was ended by us
    std::optional<OsError> input_error;  // writing the input failed (a closed input is not an error)
};

// Writes `input` to `in` (when open) and closes it, and reads both output
// pipes at once (so neither can fill up and stall the child) until both have
// ended and the child has exited, within the bounds; then ends the child's
// group (what it left there, or all of it when cut short). The caller waits
// for the child. A closed (absent) end counts as ended. Fails when reading
// fails, or when a child cut short cannot be ended (waiting for it would have
// no bound).
Result<BoundedRun> run_bounded(Child& child, PipeEnd in, std::string_view input, PipeEnd out, PipeEnd err,
                               const RunBounds& bounds);

}  // namespace platform
