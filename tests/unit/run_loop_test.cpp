// The run loop on registries of our own: order, workers, the running-long
// notice, fail-fast, ignored and benchmark-only runs, and the run state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "runner/failure/failure.hpp"
#include "runner/report/console_reporter.hpp"
#include "runner/run_loop.hpp"

namespace runner {
namespace {

using namespace std::chrono_literals;

// Builds a registry entry of kind Unit; descriptor fields not assigned here keep their defaults. A
// check is run unless the third argument marks it ignored.
CheckEntry check(std::string name, CheckFunction function, bool ignore = false) {
    CheckEntry entry;
    entry.descriptor.name = std::move(name);
    entry.descriptor.ignore = ignore;
    entry.descriptor.kind = CheckKind::Unit;
    entry.function = std::move(function);
    return entry;
}

// An empty optional is how a check function says it passed. Returning a string instead counts as a
// failure, as check d in the RunState test below does.
CheckFunction passes() {
    return [] { return std::optional<std::string>{}; };
}
// Fails by raising instead of by returning a string. The return type is spelled out because the
// lambda has no return statement, so it would otherwise be deduced as void.
CheckFunction fails() {
    return []() -> std::optional<std::string> { raise_failure("boom"); };
}
CheckFunction sleeps_then_passes(std::chrono::milliseconds time) {
    // The time is captured by value because the function runs after this helper has returned.
    return [time] {
        std::this_thread::sleep_for(time);
        return std::optional<std::string>{};
    };
}

// Set once by one thread, awaited by another. The wait gives up after a
// minute, so a run loop that never sets it fails the test instead of hanging it.
class Event {
public:
    void set() {
        {
            // The flag changes under the lock, so a waiter cannot test it, find it false and then
            // miss the notification. The lock is released before notifying, so a woken thread need
            // not block on it.
            const std::lock_guard guard(lock_);
            set_ = true;
        }
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock guard(lock_);
        // The predicate covers a set() that came before the wait as well as spurious wake-ups. The
        // result is false only if the flag is still unset after the 60 seconds; once set it stays
        // set, so later waits return at once.
        return changed_.wait_for(guard, 60s, [this] { return set_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool set_ = false;
};

// A check that passes once `event` is set: it is still running until then,
// whatever the machine's load.
CheckFunction passes_after(Event& event) {
    // The event is held by reference, so it must outlive the running check. Where the loop may
    // return before the check ends, as in the fail-fast test, shared ownership is used instead.
    return [&event] {
        EXPECT_TRUE(event.wait()) << "the awaited event never came";
        return std::optional<std::string>{};
    };
}

// A compact trace of the events: "filtered 0", "selected 2", "start a", "long a", "done a ok".
std::string describe(const RunEvent& event) {
    if (const auto* e = std::get_if<FilteredOut>(&event)) return "filtered " + std::to_string(e->count);
    if (const auto* e = std::get_if<Selected>(&event)) {
        // The seed is added only when there is one: "selected 2" without, "selected 6 seed 7"
        // with.
        return "selected " + std::to_string(e->count) + (e->seed ? " seed " + std::to_string(*e->seed) : "");
    }
    if (const auto* e = std::get_if<Starting>(&event)) return "start " + e->descriptor.name;
    if (const auto* e = std::get_if<RunningLong>(&event)) return "long " + e->descriptor.name;
    // Finished is the one alternative left here. An event type added without a branch above would
    // make std::get throw.
    const CompletionEvent& c = std::get<Finished>(event).completion;
    // Indexed by the numeric value of the outcome's kind, so the words must stay in the order of
    // that enumeration: value 0 gives "ok", value 3 gives "ignored".
    static const char* words[] = {"ok", "failed", "failed with message", "ignored", "measured", "time limit"};
    return "done " + c.descriptor.name + " " + words[static_cast<int>(c.outcome.kind)];
}

// Records what the loop reports and can release a blocked check when a given line appears. The
// handler captures `this`, so a Trace must stay alive and in place while the loop uses it. No lock
// guards the members, so the loop has to call the handler one event at a time.
struct Trace {
    std::vector<std::string> lines;
    std::vector<CompletionEvent> completions;
    std::map<std::string, Event*> awaited;  // a line, and the event it sets when the loop reports it

    EventHandler handler() {
        return [this](const RunEvent& event) {
            // The line is stored first because the lookup below uses lines.back(). It also means
            // that a check released by the event can only finish after the line that released it
            // is in the trace.
            lines.push_back(describe(event));
            if (const auto* f = std::get_if<Finished>(&event)) completions.push_back(f->completion);
            if (const auto found = awaited.find(lines.back()); found != awaited.end()) found->second->set();
            return platform::success();
        };
    }
};

RunOptions options_with_workers(std::size_t workers) {
    RunOptions options;
    options.test_threads = workers;
    return options;
}

// Fixes the whole event sequence for one worker: both counts come first, then each start is
// followed directly by its own result. The failure of b is not an error of the loop, which still
// returns success and goes on to c.
TEST(RunLoop, OneWorkerRunsInOrderAndReportsEachCheck) {
    const std::vector<CheckEntry> entries = {check("a", passes()), check("b", fails()), check("c", passes(), true)};
    Trace trace;
    ASSERT_TRUE(run_loop(options_with_workers(1), entries, trace.handler()));
    // An ignored check is still selected; it is reported ignored without running.
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"filtered 0", "selected 3", "start a", "done a ok", "start b",
                                                     "done b failed", "start c", "done c ignored"}));
}

TEST(RunLoop, FiltersCountWhatWasDropped) {
    RunOptions options = options_with_workers(1);
    // No check name contains this text, so the single entry is dropped. Both counts are still
    // reported when nothing is left to run.
    options.filters = {"zzz"};
    Trace trace;
    ASSERT_TRUE(run_loop(options, {check("a", passes())}, trace.handler()));
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"filtered 1", "selected 0"}));
}

TEST(RunLoop, BenchmarkOnlyModeReportsChecksIgnoredWithoutRunningThem) {
    std::atomic<int> calls{0};
    RunOptions options = options_with_workers(1);
    // With this off, the check still gets a result, but its function must not be called; the
    // counter in the check would show a call.
    options.run_tests = false;
    Trace trace;
    ASSERT_TRUE(run_loop(options,
                         {check("a",
                                [&] {
                                    ++calls;
                                    return std::optional<std::string>{};
                                })},
                         trace.handler()));
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(trace.lines.back(), "done a ignored");
    EXPECT_TRUE(trace.completions.back().stdout_bytes.empty());
}

// Forces the completion order without sleeping: slow, though first in the registry, cannot end
// until the handler has seen "done fast ok". This needs two workers; with one, slow would hold the
// only worker until its wait gave up.
TEST(RunLoop, ParallelResultsArriveInCompletionOrder) {
    Event fast_done;
    const std::vector<CheckEntry> entries = {check("slow", passes_after(fast_done)), check("fast", passes())};
    Trace trace;
    trace.awaited["done fast ok"] = &fast_done;
    ASSERT_TRUE(run_loop(options_with_workers(2), entries, trace.handler()));
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"filtered 0", "selected 2", "start slow", "start fast",
                                                     "done fast ok", "done slow ok"}));
}

TEST(RunLoop, ParallelRunNeverHasMoreThanWorkerCountChecksRunning) {
    std::atomic<int> running{0}, most{0};
    auto tracked = [&] {
        const int now = ++running;
        int seen = most.load();
        // Raises `most` to `now` unless another thread has already stored as much. A failed
        // exchange reloads `seen`: with now 3 and seen 2, if another thread stores 3 first, seen
        // becomes 3 and the loop stops.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        // Keeps each check running long enough for others to overlap it; without overlap the
        // maximum could stay at 1 and prove nothing.
        std::this_thread::sleep_for(20ms);
        --running;
        return std::optional<std::string>{};
    };
    std::vector<CheckEntry> entries;
    for (int i = 0; i < 8; ++i) entries.push_back(check("c" + std::to_string(i), tracked));
    Trace trace;
    ASSERT_TRUE(run_loop(options_with_workers(3), entries, trace.handler()));
    EXPECT_EQ(trace.completions.size(), 8u);
    // An upper bound and not an equality, since the scheduler need not ever have three checks
    // running at the same moment.
    EXPECT_LE(most.load(), 3);
}

TEST(RunLoop, ParallelCheckRunningPastItsDeadlineIsAnnouncedOnce) {
    // The slow check runs until it has been announced; the deadline leaves
    // the fast one ample time, even on a loaded machine.
    Event announced;
    const std::vector<CheckEntry> entries = {check("slow", passes_after(announced)), check("fast", passes())};
    Trace trace;
    trace.awaited["long slow"] = &announced;
    ASSERT_TRUE(run_loop(options_with_workers(2), entries, trace.handler(), 500ms));
    // Slow ends only after its notice, so a missing notice shows up here as 0 and also as a failed
    // wait inside the check.
    EXPECT_EQ(std::count(trace.lines.begin(), trace.lines.end(), "long slow"), 1);
    EXPECT_EQ(std::count(trace.lines.begin(), trace.lines.end(), "long fast"), 0);
    const auto long_at = std::find(trace.lines.begin(), trace.lines.end(), "long slow");
    const auto done_at = std::find(trace.lines.begin(), trace.lines.end(), "done slow ok");
    EXPECT_LT(long_at, done_at);
}

// The check sleeps for 20 times its deadline, so a notice would be long due. It sleeps instead of
// waiting for the notice, because the notice is expected never to come.
TEST(RunLoop, OneWorkerNeverAnnouncesLongRunningChecks) {
    Trace trace;
    ASSERT_TRUE(run_loop(options_with_workers(1), {check("slow", sleeps_then_passes(200ms))}, trace.handler(), 10ms));
    EXPECT_EQ(std::count(trace.lines.begin(), trace.lines.end(), "long slow"), 0);
}

TEST(RunLoop, FailFastStartsNothingAfterTheFirstFailure) {
    // With one worker, a fails before b starts, so only a runs. With two, a and b are both running
    // when a fails, and c and d stay unstarted.
    for (std::size_t workers : {1u, 2u}) {
        RunOptions options = options_with_workers(workers);
        options.fail_fast = true;
        // With two workers the first pair starts together, and b runs until a's
        // failure has been reported; the failure stops the rest. The loop
        // returns with b still running, so b owns what it waits on, and the
        // test waits for b to end before its thread could outlive the test.
        const auto a_failed = std::make_shared<Event>();
        const auto b_ended = std::make_shared<Event>();
        const CheckFunction b = [a_failed, b_ended] {
            EXPECT_TRUE(a_failed->wait()) << "the awaited event never came";
            b_ended->set();
            return std::optional<std::string>{};
        };
        const std::vector<CheckEntry> entries = {check("a", fails()), check("b", b), check("c", passes()),
                                                 check("d", passes())};
        Trace trace;
        trace.awaited["done a failed"] = a_failed.get();
        ASSERT_TRUE(run_loop(options, entries, trace.handler()));
        EXPECT_EQ(std::count(trace.lines.begin(), trace.lines.end(), "start c"), 0) << workers;
        // Holds for two workers as well: b may end later, but the loop has already returned and
        // its result is never reported.
        EXPECT_EQ(trace.lines.back(), "done a failed") << workers;
        // With one worker b never starts, so waiting for it would only run into the one-minute
        // limit.
        if (workers == 2) {
            EXPECT_TRUE(b_ended->wait()) << "b never ended";
        }
    }
}

TEST(RunLoop, HandlerErrorEndsTheLoopAtOnce) {
    int calls = 0;
    const EventHandler failing = [&](const RunEvent&) -> IoStatus {
        // The first event is the filtered count and the second the selected count, so the error
        // comes before any check starts. A further event after the error would raise `calls` to 3.
        if (++calls == 2) return platform::OsError{"write", 0, "failed to write whole buffer"};
        return platform::success();
    };
    auto result = run_loop(options_with_workers(1), {check("a", passes())}, failing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "failed to write whole buffer");
    EXPECT_EQ(calls, 2);
}

TEST(RunLoop, SeedIsReportedAndShuffleKeepsEveryCheck) {
    RunOptions options = options_with_workers(1);
    options.shuffle_seed = 7;
    std::vector<CheckEntry> entries;
    for (int i = 0; i < 6; ++i) entries.push_back(check("c" + std::to_string(i), passes()));
    Trace trace;
    ASSERT_TRUE(run_loop(options, entries, trace.handler()));
    // The selected line is the second event, after the filtered count. The shuffled order itself
    // is not asserted, only that all six checks complete.
    EXPECT_EQ(trace.lines[1], "selected 6 seed 7");
    EXPECT_EQ(trace.completions.size(), 6u);
}

TEST(RunState, HandleEventCountsListsAndKeepsTheInvariant) {
    StringReportOutput* text = nullptr;
    auto output = std::make_unique<StringReportOutput>();
    // The pointer is taken before ownership moves into the reporter, and is valid only as long as
    // the reporter keeps the output alive.
    text = output.get();
    PrettyReporter reporter(std::move(output), false, 0, false, std::nullopt);
    RunState state;
    RunOptions options = options_with_workers(1);
    const std::vector<CheckEntry> entries = {check("a", passes()), check("b", fails()), check("c", passes(), true),
                                             check("d", [] { return std::optional<std::string>{"returned error"}; })};
    ASSERT_TRUE(run_loop(options, entries, [&](const RunEvent& e) { return handle_event(e, state, reporter); }));
    // The four entries split into one passed (a), two failed (b by raising, d by returning a
    // string) and one ignored (c): 1 + 2 + 1 = 4.
    EXPECT_EQ(state.total, 4u);
    EXPECT_EQ(state.passed, 1u);
    EXPECT_EQ(state.failed, 2u);
    EXPECT_EQ(state.ignored, 1u);
    EXPECT_EQ(state.filtered_out, 0u);
    EXPECT_TRUE(state.invariant_holds());
    ASSERT_EQ(state.failures.size(), 2u);
    // One worker runs the entries in order, so b's failure is listed before d's.
    EXPECT_EQ(state.failures[0].descriptor.name, "b");
    EXPECT_NE(state.failures[0].output.find("boom"), std::string::npos);
    EXPECT_EQ(state.successes.size(), 1u);
    EXPECT_NE(text->text().find("test a ... ok\n"), std::string::npos);
}

TEST(RunState, FailedWithMessageKeepsANoteWithoutLineEnd) {
    struct NullReporter final : Reporter {
        IoStatus discovery_start() override { return platform::success(); }
        IoStatus check_discovered(const CheckDescriptor&, std::string_view) override { return platform::success(); }
        IoStatus discovery_finish(const DiscoveryState&) override { return platform::success(); }
        IoStatus run_start(std::size_t, std::optional<std::uint64_t>) override { return platform::success(); }
        IoStatus check_start(const CheckDescriptor&) override { return platform::success(); }
        IoStatus check_timeout(const CheckDescriptor&) override { return platform::success(); }
        IoStatus check_result(const CheckDescriptor&, const CheckOutcome&, std::optional<Duration>, std::string_view,
                              const RunState& state) override {
            seen_passed_before = state.passed;
            return platform::success();
        }
        platform::Result<bool> run_finish(const RunState&) override { return true; }
        IoStatus merged_times(double, double) override { return platform::success(); }
        // Starts at a value the state cannot hold here, so reading 0 afterwards proves that
        // check_result was called.
        std::size_t seen_passed_before = 99;
    } reporter;
    RunState state;
    CompletionEvent completion;
    completion.descriptor.name = "x";
    completion.outcome = CheckOutcome::failed_with_message("why");
    completion.stdout_bytes = "out\n";
    ASSERT_TRUE(handle_event(Finished{completion}, state, reporter));
    EXPECT_EQ(reporter.seen_passed_before, 0u);
    ASSERT_EQ(state.failures.size(), 1u);
    // The note is appended after the captured output, which already ends its line: "out\n" and
    // "why" give "out\nnote: why", with no line end after the note.
    EXPECT_EQ(state.failures[0].output, "out\nnote: why");
    // The same completion is sent again with another outcome. A time limit goes into its own list
    // but still counts as failed, which brings that count from 1 to 2.
    completion.outcome = CheckOutcome::time_limit_exceeded();
    ASSERT_TRUE(handle_event(Finished{completion}, state, reporter));
    EXPECT_EQ(state.time_failures.size(), 1u);
    EXPECT_EQ(state.failed, 2u);
}

}  // namespace
}  // namespace runner
