// The HTML report as a reader meets it: the verdict in a sentence first, then
// the replay command, the runs as an HTML table, and the chart with its keys
// listed beside it.
#include <gtest/gtest.h>

#include "stress/report/html_report.hpp"
#include "stress/report/verdict_sentence.hpp"

namespace stress {
namespace {

using race_check::ObservedCall;
using std::chrono::microseconds;

// Builds campaign reports in memory and checks the HTML page made from them. Single runs enter a
// report through count_run, while uniform_report adds bare counts, which leaves a report with no
// run to name or replay. The first test follows a call-hold campaign through the whole page and
// the order of its parts; the second sets reports of different outcomes against the verdict each
// must open with. This path starts the files named in the traced calls, and the page is expected
// to show them without it.
const std::string agent_path = ".dorv/quarnhold/<agent>/";

// Makes one entry of a call trace. The identity and number in ref are the same pair that a CallRef
// in call_holds uses to name the call to hold.
ObservedCall traced(std::int64_t at_us, const std::string& identity, bool held = false) {
    ObservedCall observed;
    observed.at = microseconds(at_us);
    observed.ref = {identity, 1};
    observed.held = held;
    return observed;
}

// Run #2 of a call-hold campaign: the listener held before its rename while
// hook-check claimed, a duplicate.
RunRecord held_duplicate() {
    // Indexes count from 0, so index 1 is shown as run #2.
    RunRecord record;
    record.index = 1;
    record.run_class = RunClass::Duplicate;
    record.schedule.strategy = Strategy::CallHold;
    // Built once because the hold and the trace must name the call by exactly the same text.
    const std::string rename = "rename " + agent_path + "inbox/#.msg -> " + agent_path + "claimed/#.msg.listener";
    // The first place is the listener's hold and the second hook-check's, which is empty here.
    record.schedule.pacing.call_holds =
        race_check::CallHolds{race_check::CallRef{rename, 1}, std::nullopt, microseconds(2'000'000)};
    // The listener's calls come first, then hook-check's. The verdict names the held call and the
    // listener's call just before it, so without the openat there would be no start for the
    // "between" in the sentence. Hook-check's rename at 300 falls after the listener was held at
    // 200.
    record.observation.calls =
        race_check::CallTrace{{traced(100, "openat " + agent_path + "inbox/#.msg"), traced(200, rename, true)},
                              {traced(300,
                                      "rename " + agent_path + "inbox/#.msg -> " + agent_path + "claimed/#.msg.hook")},
                              {}};
    return record;
}

// A call-hold run with neither side held is a recording run. The page gives it the key "rec L"
// instead of a numbered one such as L1.
RunRecord recording_run() {
    RunRecord record;
    record.run_class = RunClass::ViaStream;
    record.schedule.strategy = Strategy::CallHold;
    record.schedule.pacing.call_holds = race_check::CallHolds{std::nullopt, std::nullopt, microseconds(2'000'000)};
    return record;
}

Campaign campaign_with(const char* strategy) {
    return {"c1", 5, strategy, "stream_hook_race_stress", "/opt/quarn", "2027-01-02T18:00:00Z", GapRange{0, 60}};
}

// A uniform campaign's report whose runs are these counts, each in the claims-met state given.
CampaignReport uniform_report(RunClass run_class, std::uint64_t runs, bool met) {
    CampaignReport report{"", empty_summary(campaign_with("uniform")), {}, {}};
    ClassCounts counts;
    counts.add(run_class, runs);
    if (met) counts.add_contended(runs);
    // The counts go in as a block at gap 3, inside the campaign's 0 to 60 range, and
    // first_violations stays empty. A test that wants a violation listed has to add its run
    // itself.
    report.summary.tally.add(3, counts);
    return report;
}

// A missing part fails the test but does not stop it, so one broken page reports all its missing
// parts at once.
std::size_t at(const std::string& html, std::string_view part) {
    const auto found = html.find(part);
    EXPECT_NE(found, std::string::npos) << part << "\n" << html;
    return found;
}

TEST(HtmlReport, TheVerdictFirstThenTheReplayTheRunsTableAndTheChartWithItsKeys) {
    CampaignReport report{"plan\n", empty_summary(campaign_with("call-hold")), {}, {}};
    // The order matters: the recording run is counted first, so that the duplicate is the second
    // of two, as the verdict says.
    count_run(report.summary, recording_run());
    count_run(report.summary, held_duplicate());
    // Counting a run changes only the summary. The run itself has to be listed here for the
    // verdict to name its calls and for a replay command to appear.
    report.first_violations.push_back({held_duplicate(), report.summary.campaigns[0], "", "runs.json"});
    const std::string html = html_report(report);

    // The heading, verdict and replay command are matched as one piece, so nothing may come
    // between them.
    const std::size_t verdict = at(
        html,
        "<h1>stream_hook_race_stress report</h1>\n<p class=\"verdict found\">Duplicate delivery found at run 2 of 2: "
        "the listener's claim is not atomic between <code>openat inbox/#.msg</code> and <code>rename inbox/#.msg "
        "-> claimed/#.msg.listener</code>.</p>\n<p>Replay run #2:</p>\n<pre>stream_hook_race_stress --replay ");
    const std::size_t table = at(html, "<table class=\"runs keyed\">");
    // A row: its key, its call wrapping in its cell, its counts right-aligned.
    const std::size_t row =
        at(html,
           "<tr><td class=\"key\">L1</td><td class=\"label\">listener before <code>rename inbox/#.msg -> "
           "claimed/#.msg.listener</code></td><td class=\"num\">1</td><td class=\"num\">0</td><td class=\"num\">0</td>"
           "<td class=\"num\">1</td><td class=\"num\">0</td><td class=\"num\">0</td><td class=\"num\">1</td></tr>");
    const std::size_t total = at(html, "<tfoot><tr><td class=\"key\"></td><td class=\"label\">total</td>");
    const std::size_t chart = at(html, "<div class=\"chart\"><img alt=\"runs by held call\"");
    const std::size_t key = at(html,
                               "<table class=\"key\">\n<tr><th>key</th><th>held call</th></tr>\n"
                               "<tr><td class=\"key\">rec L</td><td>recording: listener first</td></tr>\n"
                               "<tr><td class=\"key\">L1</td><td>listener before <code>rename inbox/#.msg -> "
                               "claimed/#.msg.listener</code></td></tr>\n</table>\n</div>");
    const std::size_t violations = at(html, "<h2>First violation</h2>");
    const std::size_t plan = at(html, "<h2>Plan</h2>");
    // The positions must rise strictly, which fixes the order of the page and not just the
    // presence of its parts.
    EXPECT_TRUE(verdict < table && table < row && row < total && total < chart && chart < key && key < violations &&
                violations < plan);
    EXPECT_EQ(html.find("<pre>held call"), std::string::npos) << "the console's table in the page";
}

TEST(HtmlReport, TheVerdictSaysWhatWasFoundThatNoneWasOrWhyNothingIsProven) {
    CampaignReport unjudged = uniform_report(RunClass::SetupFailure, 3, false);
    // The verdict quotes this reason after "most often"; the counts alone could not supply it.
    unjudged.summary.end.unjudged_reason = "setup failure: info.json missing";
    CampaignReport timed = uniform_report(RunClass::Lost, 1, true);
    RunRecord lost;
    lost.index = 0;
    lost.run_class = RunClass::Lost;
    // The gap is given in microseconds, and the verdict prints 4,000 of them as "hook +4.000 ms".
    lost.schedule = {5, 0, Strategy::Uniform, race_check::PacingPlan::after_gap(microseconds(4'000))};
    timed.first_violations = {{lost, campaign_with("uniform"), "", ""}};
    CampaignReport merged = uniform_report(RunClass::Duplicate, 2, true);  // a merge lists no run
    CampaignReport explored = uniform_report(RunClass::ViaStream, 40, true);
    // The listener's 5 calls and hook-check's 12 give 5 + 12 = 17 places for a single hold, and
    // all 17 have run. That lets the verdict say "every one" and not merely that no violation was
    // seen.
    explored.summary.exploration = ExplorationProgress{5, 12, 17, 17, 0, 0};
    const struct {
        const char* what;
        CampaignReport report;
        std::string verdict;
        bool replay;
    } cases[] = {
        {"clean", uniform_report(RunClass::ViaStream, 1, true),
         "<p class=\"verdict none-found\">No violation in 1 judged run.</p>", false},
        {"clean and explored", explored,
         "<p class=\"verdict none-found\">No violation in 40 judged runs: every one of the 17 one-hold interleavings "
         "of "
         "the listener's 5 and hook-check's 12 calls ran, none broke exactly-once.</p>",
         false},
        {"the claims never met", uniform_report(RunClass::ViaStream, 8, false),
         "<p class=\"verdict unproven\">Nothing is proven: the claims never met in 8 judged runs, so no run tested the "
         "race.</p>",
         false},
        {"no run judged", unjudged,
         "<p class=\"verdict unproven\">Nothing is proven: every run was a setup failure, a product failure or a bound "
         "hit (most often setup failure: info.json missing).</p>",
         false},
        {"a timed violation", timed,
         "<p class=\"verdict found\">Lost message found at run 1 of 1 (hook +4.000 ms).</p>", true},
        {"violations without their runs", merged,
         "<p class=\"verdict found\">Exactly-once is broken: 2 of 2 runs delivered the message twice or never.</p>",
         false},
    };
    for (const auto& c : cases) {
        const std::string html = html_report(c.report);
        EXPECT_NE(html.find("<h1>stream_hook_race_stress report</h1>\n" + c.verdict + "\n"), std::string::npos)
            << c.what << "\n"
            << html;
        // Checked in both directions: the command must be there for the timed violation and absent
        // elsewhere, even for the merged report, which has violations but no run to replay.
        EXPECT_EQ(html.find("<p>Replay run #") != std::string::npos, c.replay) << c.what;
        // A campaign by gap has the plain "runs" table; the "keyed" class belongs to the call-hold
        // table with its key column.
        EXPECT_NE(html.find("<table class=\"runs\">"), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace stress
