// A violation on the console: the block's bytes for each kind of run, its fit
// in a terminal of 100 columns, and the replay hint given once in a report.
#include <gtest/gtest.h>

#include <filesystem>

#include "stress/records/types/campaign.hpp"
#include "stress/report/campaign_report.hpp"
#include "stress/report/final_table.hpp"
#include "stress/report/replay_text.hpp"
#include "stress/report/violation_block.hpp"

namespace stress {
namespace {

using race_check::ObservedCall;
using std::chrono::microseconds;

// Traces name their calls with this prefix, and the expected blocks show the paths without it.
const std::string agent_folder = ".dorv/quarnhold/<agent>/";

// Builds one traced call at a time in microseconds. The occurrence tells apart repeats of the same
// call by one claimant and shows in a block from the second on: occurrence 2 prints as (#2),
// occurrence 1 prints nothing.
ObservedCall watched(std::int64_t at_us, const std::string& identity, bool held = false, std::uint32_t occurrence = 1) {
    ObservedCall observed;
    observed.at = microseconds(at_us);
    observed.ref = {identity, occurrence};
    observed.held = held;
    return observed;
}

// The racy stand-in's claims as call-hold sees them: the listener held before
// its rename while hook-check makes its whole claim.
race_check::CallTrace held_listener_trace() {
    // The times carry the meaning: the listener's rename is held at 300 and its next call comes at
    // 9000, so hook-check's whole claim, 400 to 470, lies between the two.
    race_check::CallTrace trace;
    trace.listener = {watched(100, "getdents64 " + agent_folder + "inbox"),
                      watched(150, "openat " + agent_folder + "inbox/#-#-0.msg"),
                      watched(200, "newfstatat " + agent_folder + "inbox/#-#-0.msg"),
                      watched(300,
                              "rename " + agent_folder + "inbox/#-#-0.msg -> " + agent_folder +
                                  "claimed/#-#-0.msg.listener",
                              true),
                      watched(9'000, "newfstatat " + agent_folder + "stop")};
    // Eight calls in all, which the block words as 7 calls and then the rename.
    trace.hook = {watched(400, "openat .dorv/quarnhold"),
                  watched(410, "getdents64 .dorv/quarnhold"),
                  watched(420, "openat " + agent_folder + "info.json"),
                  watched(430, "getdents64 " + agent_folder + "inbox"),
                  watched(440, "getdents64 " + agent_folder + "inbox", false, 2),
                  watched(450, "openat " + agent_folder + "inbox/#-#-0.msg"),
                  watched(460, "newfstatat " + agent_folder + "inbox/#-#-0.msg"),
                  watched(470,
                          "rename " + agent_folder + "inbox/#-#-0.msg -> " + agent_folder + "claimed/#-#-0.msg.hook")};
    return trace;
}

// Index 2 counts from zero: the block shows it as run #3, while the replay command takes it as
// --index 2.
RunRecord call_hold_run(race_check::CallTrace trace) {
    RunRecord record;
    record.index = 2;
    record.run_class = RunClass::Duplicate;
    record.schedule.strategy = Strategy::CallHold;
    // The planned hold is taken from the listener's fourth call, so a trace passed here needs at
    // least four. In two_hold_trace that call is the unlock, yet the block names the write lock,
    // because what it prints follows the calls marked as held and not this plan. The reference
    // must be read before the trace is moved from below.
    record.schedule.pacing.call_holds =
        race_check::CallHolds{race_check::CallRef{trace.listener[3].ref}, std::nullopt, microseconds(2'000'000)};
    record.observation.calls = std::move(trace);
    return record;
}

// No calls are traced here, so its block has only a headline and perhaps the hint. The headline
// comes from the schedule: 1106 µs prints as hook +1.106 ms, and the hold of -1106 and 106 as let
// run 0.106 ms from 1.106 ms before hook-check's start. Index 6 prints as run #7.
RunRecord aligned_run() {
    RunRecord record;
    record.index = 6;
    record.run_class = RunClass::Lost;
    record.schedule = {9,
                       6,
                       Strategy::Aligned,
                       {microseconds(1'106), {}, race_check::TimedHold{microseconds(-1'106), microseconds(106)}}};
    return record;
}

// A claim that writes a journal page by page: hook-check's twenty writes after
// its five first calls, then the removal of its lock file.
race_check::CallTrace long_trace() {
    race_check::CallTrace trace = held_listener_trace();
    // Five calls are kept, the last at 440. The twenty writes follow at 442 to 461 and the unlink
    // at 470, all before the listener goes on at 9000. That makes 26 calls, which the block gives
    // as 23 counted and the last three written out.
    trace.hook.resize(5);
    for (std::uint32_t k = 1; k <= 20; ++k) {
        trace.hook.push_back(watched(441 + k, "pwrite64 " + agent_folder + "wal", false, k));
    }
    trace.hook.push_back(watched(470, "unlink " + agent_folder + "lock"));
    return trace;
}

// Two holds in a claim made in a database: the listener held at its write
// lock until hook-check came to its first journal write, where hook-check
// waited while the listener went on.
race_check::CallTrace two_hold_trace() {
    // The times interleave the claimants: the listener is held at 200, hook-check calls at 300 and
    // is held at 500, the listener goes on at 600 and 700, and hook-check ends at 800. Hence the
    // block's two calls by hook-check, then two by the listener.
    race_check::CallTrace trace;
    const std::string shm = agent_folder + "store.db-shm";
    trace.listener = {watched(100, "fcntl F_SETLK F_RDLCK 124+1 " + shm, false, 2),
                      watched(200, "fcntl F_SETLK F_WRLCK 120+1 " + shm, true),
                      watched(600, "pwrite64 " + agent_folder + "store.db-wal"),
                      watched(700, "fcntl F_SETLK F_UNLCK 120+1 " + shm)};
    trace.hook = {watched(300, "fcntl F_SETLK F_RDLCK 124+1 " + shm),
                  watched(500, "pwrite64 " + agent_folder + "store.db-wal", true),
                  watched(800, "fcntl F_SETLK F_UNLCK 120+1 " + shm)};
    return trace;
}

// The replay command names the record file by its absolute path, which depends on the working
// directory, so the expected text has to be computed and not written out.
std::string absolute_path_of(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

TEST(ViolationBlock, HeadlineHeldCallTheCallBeforeItTheOtherClaimantsCallsAndTheReplay) {
    Campaign campaign;
    campaign.product = "/opt/quarn";
    // The path is quoted where it needs it (a Windows path has backslashes).
    const std::string replay = "replay: stream_hook_race_stress --replay " +
                               shell_quoted(absolute_path_of("runs.json")) + " --index 2 -n 10 --product /opt/quarn\n";
    // Each case gives a run with its campaign, the folder it was kept in and the file it was
    // recorded in, either of which may be empty. The hint flag says whether the way to record a
    // schedule may be printed, which matters only for a run without a record.
    const struct {
        const char* what;
        NotedRun run;
        bool hint;
        std::string block;
    } cases[] = {
        {"a call-hold violation, kept and recorded",
         {call_hold_run(held_listener_trace()), campaign, "kept/c1/run-3", "runs.json"},
         true,
         "violation: run #3: duplicate, listener held, kept in kept/c1/run-3\n"
         "  held before `rename inbox/#-#-0.msg -> claimed/#-#-0.msg.listener`\n"
         "  just after `newfstatat inbox/#-#-0.msg`: the listener's claim is not atomic between the two\n"
         "  meanwhile hook-check made 7 calls, then `rename inbox/#-#-0.msg -> claimed/#-#-0.msg.hook`\n"
         "  " +
             replay},
        {"an aligned violation without a record: the hint",
         {aligned_run(), campaign, "", ""},
         true,
         "violation: run #7: lost, hook +1.106 ms, listener held from send's start, let run 0.106 ms from 1.106 ms "
         "before hook-check's start, then held until hook-check's exit\n"
         "  replay: none: run with --json FILE or --keep DIR to record the schedule\n"},
        {"the hint once: not again",
         {aligned_run(), campaign, "", ""},
         false,
         "violation: run #7: lost, hook +1.106 ms, listener held from send's start, let run 0.106 ms from 1.106 ms "
         "before hook-check's start, then held until hook-check's exit\n"},
        {"a long claim meanwhile: the last calls that fit, the rest counted",
         {call_hold_run(long_trace()), campaign, "", "runs.json"},
         false,
         "violation: run #3: duplicate, listener held\n"
         "  held before `rename inbox/#-#-0.msg -> claimed/#-#-0.msg.listener`\n"
         "  just after `newfstatat inbox/#-#-0.msg`: the listener's claim is not atomic between the two\n"
         "  meanwhile hook-check made 23 calls, then `pwrite64 wal` (#19), `pwrite64 wal` (#20), `unlink lock`\n"
         "  " +
             replay},
        {"two holds, and a call before the held one too long to say what they mean beside it",
         {call_hold_run(two_hold_trace()), campaign, "", ""},
         false,
         "violation: run #3: duplicate, listener held, then hook-check\n"
         "  held before `fcntl F_SETLK F_WRLCK 120+1 store.db-shm`\n"
         "  just after `fcntl F_SETLK F_RDLCK 124+1 store.db-shm` (#2)\n"
         "  meanwhile hook-check made `fcntl F_SETLK F_RDLCK 124+1 store.db-shm`, `pwrite64 store.db-wal`\n"
         "  then hook-check held before `pwrite64 store.db-wal` while the listener made 2 calls\n"},
    };
    for (const auto& c : cases) {
        // The two texts passed are what the headline and each further line begin with. The final
        // report uses other ones, which is why its hint is indented by four spaces.
        const std::string block = violation_block(c.run, "violation: ", "  ", c.hint);
        EXPECT_EQ(block, c.block) << c.what;
        // At 100 columns it shows in at most 6 lines of the terminal.
        std::size_t rows = 0;
        // Each pass takes the text up to the next newline; the block ends in one, so its last line
        // is counted as well.
        for (std::size_t at = 0, end; (end = block.find('\n', at)) != std::string::npos; at = end + 1) {
            // Rounds up to whole terminal rows: at 100 columns a line of 100 takes (100 + 99) /
            // 100 = 1 row and a line of 101 takes 2.
            rows +=
                (text_columns(std::string_view(block).substr(at, end - at)) + console_columns - 1) / console_columns;
        }
        EXPECT_LE(rows, 6u) << c.what << "\n" << block;
    }
}

// The prefix is dropped wherever it stands in the text, so both ends of a rename become short. The
// folder itself, without a slash after it, becomes a dot. Its parent folder and texts with no such
// path come back unchanged.
TEST(ViolationBlock, PathsRelativeToTheAgentsFolder) {
    const struct {
        std::string text, relative;
    } cases[] = {
        {"rename " + agent_folder + "inbox/#.msg -> " + agent_folder + "claimed/#.msg.hook",
         "rename inbox/#.msg -> claimed/#.msg.hook"},
        {"getdents64 .dorv/quarnhold/<agent>", "getdents64 ."},
        {"fcntl F_SETLK F_WRLCK 120+1 " + agent_folder + "store.db-shm", "fcntl F_SETLK F_WRLCK 120+1 store.db-shm"},
        {"openat .dorv/quarnhold", "openat .dorv/quarnhold"},
        {"sendto 127.0.0.1:#", "sendto 127.0.0.1:#"},
    };
    for (const auto& c : cases) EXPECT_EQ(agent_relative(c.text), c.relative) << c.text;
}

TEST(ViolationBlock, TheFinalReportSaysHowToRecordAScheduleOnce) {
    Campaign campaign;
    campaign.product = "/opt/quarn";
    CampaignReport report{"", Summary{GapTally({0, 60}), {campaign}, {}}, {}, {}};
    // Each run goes both into the list of first violations and into the tally, so the report's two
    // parts agree. Three runs without a record would each have reason to print the hint.
    for (int k = 0; k < 3; ++k) {
        report.first_violations.push_back({aligned_run(), campaign, "", ""});
        count_run(report.summary, aligned_run());
    }
    const std::string text = final_report_text(report);
    const std::string hint = "    replay: none: run with --json FILE or --keep DIR to record the schedule\n";
    ASSERT_NE(text.find("first violations:\n  run #7: lost, hook +1.106 ms, "), std::string::npos) << text;
    // The first and the last place found are the same, so the hint is not repeated.
    EXPECT_EQ(text.find(hint), text.rfind(hint)) << text;
    // The report ends with the third run's headline, so the hint does not follow the last
    // violation.
    EXPECT_TRUE(text.ends_with("hook-check's exit\n")) << text;
}

}  // namespace
}  // namespace stress
