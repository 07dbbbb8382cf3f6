/*
 * Runs a selected check and turns what happened into one CompletionEvent. start_check answers for
 * an ignored check itself; otherwise run_worker, on a new thread or on the caller's, captures
 * output, calls the check, lets decide_outcome judge the result and sends the event. The run loop
 * then passes the returned handle and the received event to finish_check, which can still turn a
 * success into a failure. Worker and run loop meet only through the channel and the join.
 */
#include "runner/execution.hpp"

#include <chrono>
#include <exception>

#include "runner/check/time_limits.hpp"
#include "runner/failure/capture.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/quoted.hpp"

namespace runner {

namespace {

using Tag = ExpectedFailure::Tag;

// Without an expected failure, any payload means failed. With one the sense is reversed: no
// payload fails, Yes accepts any payload, and WithText needs a text payload that contains the
// expected substring, case included.
CheckOutcome expected_failure_outcome(const CheckDescriptor& d, const std::optional<FailurePayload>& payload) {
    const ExpectedFailure& expected = d.expected_failure;
    if (expected.tag == Tag::No) return payload ? CheckOutcome::failed() : CheckOutcome::ok();
    if (!payload) {
        std::string message = "test did not panic as expected";
        if (!d.source_path.empty()) {
            message += " at " + d.source_path + ":" + std::to_string(d.start_line) + ":" + std::to_string(d.start_col);
        }
        return CheckOutcome::failed_with_message(message);
    }
    if (expected.tag == Tag::Yes) return CheckOutcome::ok();
    if (!payload->text) {
        return CheckOutcome::failed_with_message("expected panic with string value,\n found non-string value: `" +
                                                 payload->type_name +
                                                 "`\n     expected substring: " + quoted(expected.text));
    }
    if (payload->text->find(expected.text) != std::string::npos) return CheckOutcome::ok();
    return CheckOutcome::failed_with_message(
        "panic did not contain expected string\n      panic message: " + quoted(*payload->text) +
        "\n expected substring: " + quoted(expected.text));
}

// Calls the check function; the payload of a failure it raised or an error text it returned.
std::optional<FailurePayload> call_check(const CheckFunction& function) {
    std::optional<std::string> error;
    if (auto caught = catch_failure([&] { error = function(); })) return caught;
    // A returned error text becomes a payload just like a raised failure, so it can also satisfy
    // an expected failure.
    if (error) return FailurePayload{std::move(*error), {}};
    return std::nullopt;
}

// The worker body: capture, call, time, decide, send.
void run_worker(const RunOptions& options, CheckId id, const CheckEntry& entry, const Sender<CompletionEvent>& sender) {
    auto buffer = std::make_shared<CaptureBuffer>();
    Capture previous;
    // The earlier capture is kept because this body may run on the thread that called start_check,
    // which must get its own capture back afterwards.
    if (!options.no_capture) previous = set_thread_capture(buffer);
    std::optional<std::chrono::steady_clock::time_point> started;
    // The clock is read only when time limits are in use; otherwise exec_time stays empty and
    // decide_outcome leaves out the time rule.
    if (options.time_limits) started = std::chrono::steady_clock::now();

    std::optional<FailurePayload> payload;
    {
        const CheckFailureFile check_file(entry.descriptor.source_path);
        payload = call_check(entry.function);
    }

    std::optional<Duration> exec_time;
    if (started) exec_time = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - *started);
    if (!options.no_capture) set_thread_capture(previous);

    CheckOutcome outcome = decide_outcome(entry.descriptor, payload, options.time_limits, exec_time);
    // The outcome no longer needs the payload, so it is destroyed here, before the receiver can
    // learn that the check is done.
    payload.reset();
    sender->send(CompletionEvent{id, entry.descriptor, std::move(outcome), exec_time, buffer->contents()});
}

}  // namespace

CheckOutcome decide_outcome(const CheckDescriptor& descriptor, const std::optional<FailurePayload>& payload,
                            const std::optional<TimeLimits>& time_limits, std::optional<Duration> exec_time) {
    CheckOutcome outcome = expected_failure_outcome(descriptor, payload);
    // The time rule comes second and changes only an Ok outcome. A check that failed as expected
    // counts as Ok by now, so it can still exceed its limit, while a real failure keeps its own
    // message.
    if (time_limits && exec_time) outcome = apply_time_limit(outcome, *time_limits, descriptor.kind, *exec_time);
    return outcome;
}

std::optional<JoinHandle> start_check(const RunOptions& options, bool force_ignore, CheckId id, const CheckEntry& entry,
                                      Sender<CompletionEvent> sender) {
    if (force_ignore || entry.descriptor.ignore) {
        sender->send(CompletionEvent{id, entry.descriptor, CheckOutcome::ignored(), std::nullopt, {}});
        return std::nullopt;
    }
    // The worker keeps its own copies: after a fail-fast stop it may outlive the run loop.
    auto started =
        spawn_thread(entry.descriptor.name, [options, id, entry, sender] { run_worker(options, id, entry, sender); });
    if (started) return std::move(started.value());
    // The system has no thread to spare, so the check runs right here. This call then blocks until
    // the check ends, its event is already sent on return, and there is no handle to join.
    if (started.error().kind == platform::ErrorKind::WouldBlock) {
        run_worker(options, id, entry, sender);
        return std::nullopt;
    }
    raise_failure("failed to spawn thread to run test: " + started.error().describe());
}

void finish_check(std::optional<JoinHandle>& handle, CompletionEvent& completion) {
    if (!handle) return;
    const bool failed_late = handle->join();
    // Only Ok is replaced, so an outcome that already reports a problem keeps its reason.
    if (failed_late && completion.outcome.kind == CheckOutcome::Kind::Ok) {
        completion.outcome = CheckOutcome::failed_with_message("panicked after reporting success");
    }
}

}  // namespace runner
