// run_plan with fake runs: every index run once, a run that fails or throws
// still counted, fail-fast and a stop request honoured.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "runner/failure/failure.hpp"
#include "stress/plan/worker_pool.hpp"

namespace stress {
namespace {

// Sets just the index and the class. The failure text stays at its default, so a text found on a
// record later was put there by run_plan.
RunRecord fake_run(std::uint64_t index, RunClass run_class) {
    RunRecord record;
    record.index = index;
    record.run_class = run_class;
    return record;
}

// The lock guards runs while several workers may be recording. indexes() reads without taking it,
// so call it after run_plan has returned.
struct Recorded {
    std::mutex lock;
    std::vector<RunRecord> runs;
    // Sorted because parallel runs finish in no fixed order. Duplicates are kept, so an index run
    // twice shows up as an extra element and fails the comparison.
    std::vector<std::uint64_t> indexes() {
        std::vector<std::uint64_t> sorted;
        for (const auto& run : runs) sorted.push_back(run.index);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

// The callback captures by reference, so the Recorded must outlive the callbacks built from it.
PlanCallbacks recording_into(Recorded& recorded) {
    return {[&recorded](const RunRecord& run) {
                const std::lock_guard guard(recorded.lock);
                recorded.runs.push_back(run);
            },
            [] {},
            {}};
}

StressPlan plan_of(std::uint64_t runs, unsigned parallel) {
    StressPlan plan;
    plan.runs = runs;
    plan.parallel = parallel;
    return plan;
}

TEST(RunPlan, EveryIndexRunsOnceAndAFailingOrThrowingRunIsStillCounted) {
    Recorded recorded;
    // Three ways to go wrong: index 3 throws a standard exception, 5 goes through raise_failure,
    // and 4 returns normally with a failing class, which run_plan must leave as it is.
    const auto run = [](std::uint64_t index) -> RunRecord {
        if (index == 3) throw std::runtime_error("the scenario broke");
        if (index == 5) runner::raise_failure("a raised failure");
        return fake_run(index, index == 4 ? RunClass::ProductFailure : RunClass::ViaStream);
    };
    // Failed runs do not fail the plan: its result is still true.
    ASSERT_TRUE(run_plan(plan_of(8, 3), run, recording_into(recorded)));
    EXPECT_EQ(recorded.indexes(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (const auto& record : recorded.runs) {
        if (record.index == 3 || record.index == 5) {
            EXPECT_EQ(record.run_class, RunClass::SetupFailure);
            EXPECT_EQ(record.failure, record.index == 3 ? "the scenario broke" : "a raised failure");
        } else if (record.index == 4) {
            EXPECT_EQ(record.run_class, RunClass::ProductFailure);
        }
    }
}

TEST(RunPlan, FailFastAndAStopRequestStartNoFurtherRun) {
    Recorded fail_fast;
    StressPlan plan = plan_of(100, 1);
    plan.fail_fast = true;
    // One worker makes the outcome exact. Index 2 is itself recorded, then nothing starts; with
    // more workers, runs already under way could be recorded too.
    ASSERT_TRUE(run_plan(
        plan, [](std::uint64_t index) { return fake_run(index, index == 2 ? RunClass::Lost : RunClass::ViaStream); },
        recording_into(fail_fast)));
    EXPECT_EQ(fail_fast.indexes(), (std::vector<std::uint64_t>{0, 1, 2}));

    Recorded stopped;
    auto callbacks = recording_into(stopped);
    // Takes the same non-recursive mutex as the recording callback, so run_plan must not ask for a
    // stop from inside recording, or it would deadlock. It turns true once runs 0 to 3 are
    // recorded.
    callbacks.stop_requested = [&stopped] {
        const std::lock_guard guard(stopped.lock);
        return stopped.runs.size() >= 4;
    };
    ASSERT_TRUE(run_plan(
        plan_of(100, 1), [](std::uint64_t index) { return fake_run(index, RunClass::ViaStream); }, callbacks));
    EXPECT_EQ(stopped.indexes(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
}

TEST(RunPlan, ARecordingFailureStopsThePlanAndIsReturned) {
    // Index 0 records normally and index 1 throws, so the error comes from the recording and not
    // from the run.
    PlanCallbacks callbacks{[](const RunRecord& run) {
                                if (run.index == 1) throw std::runtime_error("disk full");
                            },
                            [] {},
                            {}};
    const auto ran = run_plan(
        plan_of(50, 1), [](std::uint64_t index) { return fake_run(index, RunClass::ViaStream); }, callbacks);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().describe(), "recording a run: disk full");
}

}  // namespace
}  // namespace stress
