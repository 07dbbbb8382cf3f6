/*
 * Runs a FreezeWatchdog beside a CallHoldMachine whose listener is already frozen, once with a
 * deadline that passes and once with one that does not. Both runs end with the same two steps in
 * the holder, so it is cut_short in the machine's record that tells who thawed the listener.
 */
#include "stress/pacing/freeze_watchdog.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/unit/stress/pacing/fake_process_holder.hpp"

namespace stress {
namespace {

using std::chrono::microseconds;

// A machine whose listener is frozen for send, at most for `bound`.
std::shared_ptr<CallHoldMachine> frozen_machine(FakeProcessHolder& holder, microseconds bound) {
    // The machine is shared because the watchdog is handed it too. The holder belongs to the test
    // and must outlive both.
    auto machine =
        std::make_shared<CallHoldMachine>(race_check::CallHolds{race_check::CallRef::before_any(), std::nullopt, bound},
                                          holder);
    machine->start("/sandbox", std::make_shared<race_check::Timeline>());
    // The listener's id has to be known before the freeze, or there would be nothing to hold.
    machine->session_known(race_check::RunSession{7, {"/sandbox", "a", "s", "b"}, nullptr});
    machine->freeze_for_send();
    return machine;
}

TEST(FreezeWatchdog, ThawsAListenerFrozenPastItsDeadlineAndSaysTheHoldWasCutShort) {
    FakeProcessHolder holder;
    const auto machine = frozen_machine(holder, microseconds(20'000));
    FreezeWatchdog watchdog;
    watchdog.start(machine);
    // Nothing has ended the machine yet, so this second step, the release, can only be the
    // watchdog's, made after the 20 ms bound.
    ASSERT_TRUE(holder.await_steps(2));
    // Ending comes before join(), as the watchdog ends with its machine. It adds no second release
    // for a listener already thawed.
    machine->end();
    watchdog.join();
    EXPECT_EQ(holder.steps(), (std::vector<std::string>{"hold 7", "release 7"}));
    EXPECT_TRUE(machine->record().calls->outcome.cut_short);
}

TEST(FreezeWatchdog, LeavesAListenerWithinItsDeadlineAloneAndEndsWithTheMachine) {
    FakeProcessHolder holder;
    // Ten seconds, so the deadline cannot pass before end() is called just below.
    const auto machine = frozen_machine(holder, microseconds(10'000'000));
    FreezeWatchdog watchdog;
    watchdog.start(machine);
    machine->end();  // the run's end thaws it
    watchdog.join();
    EXPECT_EQ(holder.steps(), (std::vector<std::string>{"hold 7", "release 7"}));
    EXPECT_FALSE(machine->record().calls->outcome.cut_short);
}

}  // namespace
}  // namespace stress
