// What a replay says: its command, its plan and its result.
#include "stress/report/replay_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "stress/records/types/campaign.hpp"
#include "stress/report/run_text.hpp"

namespace stress {
namespace {

using std::chrono::microseconds;

TEST(Replay, Texts) {
    // One schedule serves the plan line, the replay command and the timing text, so the three must
    // agree on it. Times are in microseconds here and printed in milliseconds: 1'150 becomes 1.150
    // ms, and the hold's -1'150 becomes "1.150 ms before".
    const RunSchedule schedule{5,
                               14,
                               Strategy::Aligned,
                               {microseconds(1'150),
                                {},
                                race_check::TimedHold{microseconds(-1'150), microseconds(150)}}};
    EXPECT_EQ(replay_plan_line("runs.json", {schedule, RunClass::Duplicate}, 10, 2),
              "stream_hook_race_stress: replaying run #15 of runs.json 10 times, 2 at once (aligned schedule, seed 5: "
              "hook +1.150 ms, listener held from send's start, let run 0.150 ms from 1.150 ms before hook-check's "
              "start, then held until hook-check's exit)\n");
    // The replays sum to ten: 6 + 3 + 1. The result line divides by all of them, the bound hit
    // included, hence 3 of 10.
    ClassCounts counts;
    counts.add(RunClass::ViaStream, 6);
    counts.add(RunClass::Duplicate, 3);
    counts.add(RunClass::BoundHit, 1);
    EXPECT_EQ(replay_result_line(RunClass::Duplicate, counts),
              "reproduced 3 of 10 times (duplicate); via stream 6, duplicate 3, bound hit 1\n");
    RunRecord violation;
    // The index counts from 0, so the plan line above says run #15 while the command must pass
    // --index 14.
    violation.index = 14;
    violation.schedule = schedule;
    Campaign campaign;
    campaign.product = "/opt/quarn";
    // The record named by its absolute path, so the command works from any folder.
    EXPECT_EQ(replay_command({violation, campaign, "", "out/../runs.json"}),
              shell_command({"stream_hook_race_stress", "--replay",
                             (std::filesystem::current_path() / "runs.json").string(), "--index", "14", "-n", "10",
                             "--product", "/opt/quarn"}));
    // The program name outlives this call and shows up in later commands. Its space also forces
    // the quoting that the plain name did not need.
    set_replay_program("/opt/my tools/stream_hook_race_stress");
    // On POSIX: '/data/my runs'\''s.json'; on Windows the same path on the current drive.
    const std::string runs =
        shell_quoted(std::filesystem::absolute("/data/my runs's.json").lexically_normal().string());
    EXPECT_EQ(replay_command({violation, campaign, "", "/data/my runs's.json"}),
              "'/opt/my tools/stream_hook_race_stress' --replay " + runs + " --index 14 -n 10 --product /opt/quarn");
    // Put the name back to what the first command above showed, or later tests in the same process
    // would see this path.
    set_replay_program("stream_hook_race_stress");
    // With no record file named there is nothing to replay from, so the text says how to get one.
    EXPECT_EQ(replay_command({violation, campaign, "", ""}),
              "none: run with --json FILE or --keep DIR to record the schedule");
    EXPECT_EQ(timing_text(violation),
              "hook +1.150 ms, listener held from send's start, let run 0.150 ms from 1.150 ms before hook-check's "
              "start, then held until hook-check's exit");
}

}  // namespace
}  // namespace stress
