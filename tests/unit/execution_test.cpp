// Running one check: outcome rules, the worker thread's name, output capture
// (also of threads the check starts), and late failures.
#include <gtest/gtest.h>

#include <iostream>

#include "platform/thread.hpp"
#include "runner/execution.hpp"
#include "runner/failure/capture.hpp"
#include "runner/failure/failure.hpp"

namespace runner {
namespace {

using namespace std::chrono_literals;
using Kind = CheckOutcome::Kind;

// The path and position turn up in the "did not panic as expected" message as tests\c:3:4. The
// unit kind selects the unit limits in the time test.
CheckDescriptor descriptor(ExpectedFailure expected) {
    CheckDescriptor d;
    d.name = "c";
    d.expected_failure = std::move(expected);
    d.source_path = "tests\\c";
    d.start_line = 3;
    d.start_col = 4;
    d.kind = CheckKind::Unit;
    return d;
}

// Pairs what a check expected with what happened, where no payload means that it returned
// normally. Text is matched as a substring, so "broke" is found in "it broke: bad". A payload
// without text, such as a thrown int, cannot match an expected text and is reported by its type
// name.
TEST(DecideOutcome, ExpectedFailureRows) {
    const FailurePayload text{"it broke: bad", {}};
    const FailurePayload no_text{std::nullopt, "int"};
    struct Row {
        ExpectedFailure expected;
        std::optional<FailurePayload> payload;
        Kind kind;
        std::string message;
    } rows[] = {
        {ExpectedFailure::no(), std::nullopt, Kind::Ok, ""},
        {ExpectedFailure::no(), text, Kind::Failed, ""},
        {ExpectedFailure::yes(), text, Kind::Ok, ""},
        {ExpectedFailure::yes(), std::nullopt, Kind::FailedWithMessage,
         "test did not panic as expected at tests\\c:3:4"},
        {ExpectedFailure::with_text("x"), std::nullopt, Kind::FailedWithMessage,
         "test did not panic as expected at tests\\c:3:4"},
        {ExpectedFailure::with_text("broke"), text, Kind::Ok, ""},
        {ExpectedFailure::with_text("wide \"q\""), text, Kind::FailedWithMessage,
         "panic did not contain expected string\n      panic message: \"it broke: bad\"\n expected substring: "
         "\"wide \\\"q\\\"\""},
        {ExpectedFailure::with_text("x"), no_text, Kind::FailedWithMessage,
         "expected panic with string value,\n found non-string value: `int`\n     expected substring: \"x\""},
    };
    for (const Row& row : rows) {
        // Passing neither limits nor a time keeps the time rule out of these rows.
        const CheckOutcome outcome = decide_outcome(descriptor(row.expected), row.payload, std::nullopt, std::nullopt);
        EXPECT_EQ(outcome.kind, row.kind) << row.message;
        EXPECT_EQ(outcome.message, row.message);
    }
    // Without a source path the message drops the whole " at path:line:column" part.
    CheckDescriptor without_source = descriptor(ExpectedFailure::yes());
    without_source.source_path.clear();
    EXPECT_EQ(decide_outcome(without_source, std::nullopt, std::nullopt, std::nullopt).message,
              "test did not panic as expected");
}

// 100ms reaches the critical limit exactly and already counts as exceeded, while 99ms is past the
// warning limit of 50ms and still passes. A check that failed stays Failed however long it took,
// and without ensure even 500ms passes.
TEST(DecideOutcome, TimeRuleTurnsOnlyAPassIntoTimeLimitExceeded) {
    TimeLimits limits;
    limits.ensure = true;
    limits.unit = {50ms, 100ms};
    const CheckDescriptor d = descriptor(ExpectedFailure::no());
    const FailurePayload text{"x", {}};
    EXPECT_EQ(decide_outcome(d, std::nullopt, limits, 100ms).kind, Kind::TimeLimitExceeded);
    EXPECT_EQ(decide_outcome(d, std::nullopt, limits, 99ms).kind, Kind::Ok);
    EXPECT_EQ(decide_outcome(d, text, limits, 500ms).kind, Kind::Failed);
    limits.ensure = false;
    EXPECT_EQ(decide_outcome(d, std::nullopt, limits, 500ms).kind, Kind::Ok);
}

// Runs one entry through start_check/finish_check and returns its completion.
CompletionEvent run_one(const CheckEntry& entry, const RunOptions& options = {}) {
    auto channel = std::make_shared<Channel<CompletionEvent>>();
    auto handle = start_check(options, false, 0, entry, channel);
    // Waits until the check has reported. finish_check comes after it because it needs the
    // completion and may still change its outcome.
    CompletionEvent completion = channel->receive();
    finish_check(handle, completion);
    return completion;
}

// Output must arrive in one buffer in the order written, from both streams and from a thread that
// the check started itself.
TEST(StartCheck, RunsOnAThreadNamedAfterTheCheckAndCapturesItsOutput) {
    install_capturing_streams();
    // Needed for the helper thread: its line is expected in the capture of the check that started
    // it.
    set_capture_inheritance(true);
    CheckEntry entry;
    entry.descriptor.name = "named_check";
    std::string seen_name;
    entry.function = [&] {
        seen_name = *platform::current_thread_name();
        std::cout << "to stdout\n";
        std::cerr << "to stderr\n";
        auto helper = spawn_thread(std::nullopt, [] { std::cout << "from a helper thread\n"; });
        // Joining before the check returns ensures that the helper's line is written before the
        // captured output is collected.
        helper.value().join();
        return std::optional<std::string>{};
    };
    const CompletionEvent completion = run_one(entry);
    // Switched off again before the assertions, so that the setting does not stay on for later
    // tests.
    set_capture_inheritance(false);
    EXPECT_EQ(seen_name, "named_check");
    EXPECT_EQ(completion.outcome.kind, Kind::Ok);
    EXPECT_EQ(completion.stdout_bytes, "to stdout\nto stderr\nfrom a helper thread\n");
    // No limits were given in the options, so no time is measured.
    EXPECT_FALSE(completion.exec_time);
}

// The captured text is searched in pieces because the thread id and the source position between
// them vary.
TEST(StartCheck, FailureMessageGoesToTheCaptureAndTimeIsMeasuredWithLimits) {
    CheckEntry entry;
    entry.descriptor.name = "failing_check";
    entry.function = []() -> std::optional<std::string> { raise_failure("went wrong"); };
    RunOptions options;
    // Default limits are enough: having them at all turns the measuring on, which the last line
    // checks.
    options.time_limits = TimeLimits{};
    const CompletionEvent completion = run_one(entry, options);
    EXPECT_EQ(completion.outcome.kind, Kind::Failed);
    EXPECT_NE(completion.stdout_bytes.find("thread 'failing_check' ("), std::string::npos);
    EXPECT_NE(completion.stdout_bytes.find(") panicked at "), std::string::npos);
    EXPECT_NE(completion.stdout_bytes.find(":\nwent wrong\n"), std::string::npos);
    EXPECT_TRUE(completion.exec_time);
}

// An ignored check gets no thread, so start_check returns no handle, yet its completion still goes
// through the channel. A receiver can thus count one event for this check as for one that ran.
// Limits are set to show that no time is reported even then.
TEST(StartCheck, IgnoredCheckIsNeverCalled) {
    CheckEntry entry;
    entry.descriptor.name = "ignored";
    entry.descriptor.ignore = true;
    bool called = false;
    entry.function = [&] {
        called = true;
        return std::optional<std::string>{};
    };
    RunOptions options;
    options.time_limits = TimeLimits{};
    auto channel = std::make_shared<Channel<CompletionEvent>>();
    EXPECT_FALSE(start_check(options, false, 0, entry, channel));
    const CompletionEvent completion = channel->receive();
    EXPECT_FALSE(called);
    EXPECT_EQ(completion.outcome.kind, Kind::Ignored);
    EXPECT_FALSE(completion.exec_time);
}

// The completion claims success, but the thread behind the handle ends with a failure.
// finish_check learns of it through the handle and overrides the outcome, so a failure raised
// after the report is not lost.
TEST(FinishCheck, AFailureAfterReportingSuccessFailsTheCheck) {
    auto late = spawn_thread(std::string("late"), [] { raise_failure("after the send"); });
    std::optional<JoinHandle> handle = std::move(late.value());
    CompletionEvent completion;
    completion.outcome = CheckOutcome::ok();
    finish_check(handle, completion);
    EXPECT_EQ(completion.outcome.kind, Kind::FailedWithMessage);
    EXPECT_EQ(completion.outcome.message, "panicked after reporting success");
}

}  // namespace
}  // namespace runner
