// Where a held run's window lies: the held call, the one before it, and the
// other claimant's calls meanwhile.
#include "stress/report/race_window.hpp"

#include <gtest/gtest.h>

#include "tests/unit/stress/observed_call.hpp"

namespace stress {
namespace {

TEST(RaceWindow, NamesTheHeldCallItsPredecessorAndTheOtherClaimantsCallsMeanwhile) {
    // The listener is held at 200 and makes its next call at 900. Of hook-check's calls, those at
    // 300 and 400 fall in between; the one at 150 came before the hold and is not counted.
    race_check::CallTrace trace;
    trace.listener = {observed_call(100, "openat inbox/#.msg"),
                      observed_call(200, "rename inbox/#.msg -> claimed/#.msg.listener", 0, true),
                      observed_call(900, "getdents64 inbox")};
    trace.hook = {observed_call(150, "getdents64 inbox"), observed_call(300, "openat inbox/#.msg"),
                  observed_call(400, "rename inbox/#.msg -> claimed/#.msg.hook")};
    EXPECT_EQ(race_window_text(trace, RunClass::Duplicate),
              "the listener made `openat inbox/#.msg` and was held before `rename inbox/#.msg -> "
              "claimed/#.msg.listener`; hook-check made 2 calls meanwhile, up to `rename inbox/#.msg -> "
              "claimed/#.msg.hook`: the listener's claim is not atomic between these two calls");
    // With this class and false, the text names neither the held call nor the verdict on
    // atomicity.
    EXPECT_EQ(race_window_text(trace, RunClass::ViaHookCheck, false),
              "the listener made `openat inbox/#.msg` just before; hook-check made 2 calls meanwhile, up to "
              "`rename inbox/#.msg -> claimed/#.msg.hook`");
    // Without a held call there is no window to describe.
    trace.listener[1].held = false;
    EXPECT_EQ(race_window_text(trace, RunClass::Duplicate), std::nullopt);
    // The held call is now hook-check's first, so it has no predecessor to name. The listener's
    // call at 200 falls between 150 and 300; the one at 900 does not.
    trace.hook[0].held = true;
    EXPECT_EQ(race_window_text(trace, RunClass::Lost),
              "hook-check was held before its first call `getdents64 inbox`; the listener made 1 call meanwhile, up "
              "to `rename inbox/#.msg -> claimed/#.msg.listener`");
}

}  // namespace
}  // namespace stress
