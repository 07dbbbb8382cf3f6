// Running one selected check: reported ignored at once, or run on a worker
// thread named after it with its output captured; the worker decides the
// outcome and sends one CompletionEvent on the run's channel.
#pragma once

#include <optional>
#include <string>

#include "runner/channel.hpp"
#include "runner/check/outcome.hpp"
#include "runner/check/registry.hpp"
#include "runner/failure/failure.hpp"
#include "runner/failure/threads.hpp"
#include "runner/options.hpp"

namespace runner {

// The outcome by the expected-failure rules, then the time rule.
CheckOutcome decide_outcome(const CheckDescriptor& descriptor, const std::optional<FailurePayload>& payload,
                            const std::optional<TimeLimits>& time_limits, std::optional<Duration> exec_time);

// Starts the check; exactly one CompletionEvent for it reaches `sender`, at
// once or when its worker has finished. Returns the worker, or none when no
// thread was started. A thread that cannot be started (other than by the OS's
// thread limit, where the check runs on the calling thread) raises a failure.
std::optional<JoinHandle> start_check(const RunOptions& options, bool force_ignore, CheckId id, const CheckEntry& entry,
                                      Sender<CompletionEvent> sender);

// Waits for the worker to end; an Ok outcome whose worker failed after
// reporting becomes "panicked after reporting success".
void finish_check(std::optional<JoinHandle>& handle, CompletionEvent& completion);

}  // namespace runner
