// The campaign's record: its traceable texts, a run's timeline in JSON and
// as a picture, the HTML report, and the recorder's counts however the
// campaign ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "stress/records/call_holds_json.hpp"
#include "stress/records/campaign_codec.hpp"
#include "stress/records/campaign_recorder.hpp"
#include "stress/records/record_lines.hpp"
#include "stress/records/run_codec.hpp"
#include "stress/records/summary_codec.hpp"
#include "stress/records/summary_rebuilding.hpp"
#include "stress/records/types/campaign.hpp"
#include "stress/records/types/claims_met.hpp"
#include "stress/report/html_report.hpp"
#include "stress/report/junit_report.hpp"
#include "stress/report/timeline_svg.hpp"
#include "stress/report/violation_block.hpp"
#include "tests/support/scratch_folder.hpp"

namespace stress {
namespace {

using Kind = race_check::TimelineEventKind;
using race_check::Timeline;

// A run as the racy fault gives it: the listener prints the body while
// hook-check, started 2 ms after send's exit, is still running and prints it too.
RunRecord duplicate_run() {
    RunRecord record;
    record.index = 17;
    record.gap = std::chrono::milliseconds(2);
    // The schedule repeats the index and the gap set above. The events below agree with them: send
    // exits at 530 ms and hook-check starts at 532 ms.
    record.schedule = {42, 17, Strategy::Uniform, race_check::PacingPlan::after_gap(std::chrono::milliseconds(2))};
    record.run_class = RunClass::Duplicate;
    auto& seen = record.observation;
    seen.stage = race_check::RaceStage::Done;
    seen.body = "RACE_TOKEN_b";
    // Both outputs hold the body, which is what makes the run a duplicate; the timeline alone
    // shows only when the listener printed it.
    seen.stream_output = "RACE_TOKEN_b\n";
    seen.hook_output = "RACE_TOKEN_b\n";
    // The origin is the clock's zero point, and the events are placed from that same point. An
    // event given as 540 ms therefore reads back as 540000 µs, whatever the time of the test. The
    // timeline has to exist before the first call of the lambda below, which writes through it.
    seen.timeline = std::make_shared<Timeline>(Timeline::Clock::time_point{});
    const auto at = [&](Kind kind, long ms, bool body = false) {
        seen.timeline->record_at(kind, Timeline::Clock::time_point{} + std::chrono::milliseconds(ms), body);
    };
    // Tests below rely on these eleven events and their positions. The line at 450 ms carries no
    // body; the one at 540 ms does and lies inside hook-check's run from 532 to 560 ms, which
    // gives the picture its overlap.
    at(Kind::ListenerStarted, 0);
    at(Kind::ListenerLine, 450);
    at(Kind::ListenerReady, 500);
    at(Kind::SendStarted, 501);
    at(Kind::SendExited, 530);
    at(Kind::HookStarted, 532);
    at(Kind::ListenerLine, 540, true);
    at(Kind::HookExited, 560);
    at(Kind::StopStarted, 561);
    at(Kind::StopExited, 580);
    at(Kind::ListenerExited, 581);
    return record;
}

// One judged run of this kind in which the claims met.
ClassCounts met_run(RunClass run_class) {
    // That the claims met is counted apart from the class, so a run added by its class alone would
    // not show up among those in which they met.
    ClassCounts counts;
    counts.add(run_class);
    counts.add_contended();
    return counts;
}

// The path as a replay command names it: absolute, against the current folder.
std::string absolute_of(const std::string& path) { return std::filesystem::absolute(path).lexically_normal().string(); }

std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t found = 0;
    // The search goes on one character after each match, so overlapping matches count too. The
    // needles used here cannot overlap themselves, so the result is the number of separate
    // occurrences.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++found;
    return found;
}

TEST(CampaignText, TimesIdsAndShellWords) {
    const auto when = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours(13) +
                      std::chrono::minutes(5) + std::chrono::seconds(9);
    EXPECT_EQ(utc_text(when), "2026-12-16T13:05:09Z");
    // The id is the UTC date and time without separators, then the second argument in hexadecimal,
    // padded to eight digits: 0x1a2b3c becomes 001a2b3c.
    EXPECT_EQ(campaign_id(when, 0x1a2b3c), "20261216-130509-001a2b3c");
    const struct {
        // Words of plain characters stay bare. An empty word needs its quotes or it would vanish
        // from the command line, and $HOME needs them or the shell would expand it. A single quote
        // cannot stand inside single quotes, so the text is closed, an escaped quote added, and
        // the text opened again.
        std::string word, quoted;
    } words[] = {
        {"--gap", "--gap"},  {"/opt/quarn-1.2", "/opt/quarn-1.2"}, {"", "''"}, {"a b", "'a b'"}, {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"}};
    for (const auto& w : words) EXPECT_EQ(shell_quoted(w.word), w.quoted) << w.word;
    EXPECT_EQ(shell_command({"stress", "--keep", "my runs"}), "stress --keep 'my runs'");
}

TEST(RunJson, TheTimelineGoesOutAndComesBack) {
    const RunRecord record = duplicate_run();
    const auto run = nlohmann::json::parse(run_json(record));
    ASSERT_EQ(run["timeline"].size(), 11u);
    // Event 6 is the listener's line with the body. The member "body" is written just for such a
    // line; event 1, a line without it, has no such member rather than a false one.
    EXPECT_EQ(run["timeline"][6], nlohmann::json::parse(R"({"event":"listener_line","us":540000,"body":true})"));
    EXPECT_EQ(run["timeline"][1], nlohmann::json::parse(R"({"event":"listener_line","us":450000})"));
    EXPECT_EQ(run["timeline_dropped"], 0);

    const auto back = RecordLines(run_json(record) + "\n").runs();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].index, 17u);
    EXPECT_EQ(back[0].run_class, RunClass::Duplicate);
    // Compares kind, time and body mark of the events after a full trip through the text, so a
    // time rounded on the way out or in would show here.
    EXPECT_EQ(back[0].observation.timeline->events(), record.observation.timeline->events());
}

TEST(CallTraceJson, EachCallSaysWhichProcessMadeItAndOlderRecordsStayReadable) {
    race_check::CallTrace trace;
    // The calls differ in identity and maker alone; time, path and occurrence are shared, so a
    // wrong "process" in the output can come only from the maker.
    const auto call = [](std::string identity, race_check::CallMaker maker) {
        race_check::ObservedCall observed;
        observed.at = std::chrono::microseconds(1200);
        observed.ref = {std::move(identity), 1};
        observed.path = "127.0.0.1:41000";
        observed.maker = maker;
        return observed;
    };
    trace.listener = {call("accept4 .dorv/quarnhold/<agent>/sock", race_check::CallMaker::Started),
                      call("connect .dorv/quarnhold/<agent>/sock", race_check::CallMaker::Command)};
    trace.hook = {call("sendto 127.0.0.1:#", race_check::CallMaker::Command)};
    auto written = nlohmann::json::parse(call_trace_json(trace));
    EXPECT_EQ(written["listener"][0]["process"], "started");
    EXPECT_EQ(written["hook"][0]["process"], "command");
    // The whole trace must survive the trip, not just the two members looked at above.
    EXPECT_EQ(call_trace_from_json(written), trace);

    // Takes the member away to get a record from before it existed. Reading must not fail or pick
    // a maker: the call becomes Unknown, and writing it again says "unknown" instead of leaving
    // the member out.
    written["listener"][1].erase("process");
    const auto older = call_trace_from_json(written);
    EXPECT_EQ(older.listener[1].maker, race_check::CallMaker::Unknown);
    EXPECT_EQ(nlohmann::json::parse(call_trace_json(older))["listener"][1]["process"], "unknown");
}

// The line as another writer might have written it: keys sorted, a space
// after each colon and comma outside the strings.
std::string rewritten(const std::string& line) {
    // nlohmann::json keeps object keys sorted, and dump without an indent puts no space between
    // tokens. Parsing and dumping thus gives the sorted keys, and the loop below has only the
    // spaces to add: {"b":1,"a":2} ends as {"a": 2, "b": 1}.
    const std::string compact = nlohmann::json::parse(line).dump();
    std::string out;
    bool in_text = false;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        out += c;
        // Copies the character after a backslash along with it, so that an escaped quote does not
        // end the string. In the output of dump a backslash is always followed by another
        // character, so the step stays within the text.
        if (in_text && c == '\\') {
            out += compact[++i];
        } else if (c == '"') {
            in_text = !in_text;
        } else if (!in_text && (c == ':' || c == ',')) {
            // A colon or comma inside a string gets no space, or the times and paths in the
            // records would change their value.
            out += ' ';
        }
    }
    return out;
}

// A --json file of a campaign with runs 0 (via stream) and 1 (the duplicate,
// recorded as index 1), then its summary; each line through `line_of`.
template <class LineOf>
std::string records_file(LineOf line_of, bool with_summary = true) {
    const Campaign campaign{"c9", 42, "uniform", "stress", "/opt/quarn", "2026-12-16T13:15:00Z", GapRange{0, 60}};
    // Only the index and the class are changed; the outputs and the timeline are still the
    // duplicate's. The tests that read this file go by the recorded class and do not judge the run
    // anew.
    RunRecord clean = duplicate_run();
    clean.index = 0;
    clean.schedule.index = 0;
    clean.run_class = RunClass::ViaStream;
    RunRecord duplicate = duplicate_run();
    duplicate.index = 1;
    duplicate.schedule.index = 1;
    // The summary is tallied by hand, both runs at a gap of 2 ms, so its total of 2 agrees with
    // the two run lines.
    Summary summary{GapTally(campaign.gap), {campaign}, {}};
    summary.tally.add(2, RunClass::ViaStream);
    summary.tally.add(2, RunClass::Duplicate);
    std::string file =
        line_of(campaign_json(campaign)) + "\n" + line_of(run_json(clean)) + "\n" + line_of(run_json(duplicate)) + "\n";
    // Without the summary the file looks like that of a campaign cut off before its end: one
    // campaign line and two run lines.
    return with_summary ? file + line_of(summary_json(summary)) + "\n" : file;
}

TEST(RecordReading, ObjectsAreKnownByTheirTypeWhateverTheSpacingAndKeyOrder) {
    const auto as_written = [](const std::string& line) { return line; };
    // The same checks run on both spellings of the file, so reading cannot depend on finding a
    // fixed piece of text such as a type with no space after the colon.
    for (const std::string& file : {records_file(as_written), records_file(rewritten)}) {
        EXPECT_TRUE(RecordLines(file).unreadable().empty());
        const auto found = RecordLines(file).run_to_replay(1);
        ASSERT_TRUE(std::holds_alternative<RunToReplay>(found)) << std::get<std::string>(found);
        const RunSchedule expected{42, 1, Strategy::Uniform,
                                   race_check::PacingPlan::after_gap(std::chrono::milliseconds(2))};
        EXPECT_EQ(std::get<RunToReplay>(found).schedule, expected);
        EXPECT_EQ(std::get<RunToReplay>(found).run_class, RunClass::Duplicate);
        // Indexes 0 and 1 exist. As each line could be read, the message says plainly that 2 is
        // not there; compare the longer one for a torn file below.
        EXPECT_EQ(std::get<std::string>(RecordLines(file).run_to_replay(2)), "no run with index 2");

        const auto summary = read_summary(RecordLines(file));
        ASSERT_TRUE(std::holds_alternative<Summary>(summary)) << std::get<std::string>(summary);
        EXPECT_EQ(std::get<Summary>(summary).tally.totals().total(), 2u);
        EXPECT_EQ(std::get<Summary>(summary).campaigns.at(0).id, "c9");
        // The summary is taken from its own line here, so the campaign counts as finished. One
        // rebuilt from the runs is marked interrupted.
        EXPECT_FALSE(std::get<Summary>(summary).end.interrupted);
        EXPECT_EQ(RecordLines(file).runs().size(), 2u);
    }
    // A line that holds the words of another type inside a text is not of that type.
    const std::string decoy = R"({"type":"campaign_note","text":"\"type\":\"summary\""})";
    EXPECT_FALSE(RecordLines(decoy + "\n").last_summary());
}

TEST(RecordReading, ATornLastLineIsSkippedAndAnUnreadableLineElsewhereIsNamed) {
    const std::string whole = records_file(rewritten, false);
    // Killed mid-write: the last run's line is cut short.
    const std::string torn = whole.substr(0, whole.size() - 40);
    const auto unreadable = RecordLines(torn).unreadable();
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].number, 3u);
    EXPECT_EQ(unreadable[0].reason, "not JSON");
    EXPECT_TRUE(unreadable[0].last);
    EXPECT_EQ(unreadable_text("runs.json", unreadable[0]), "'runs.json' line 3: not JSON");
    // With no summary line, one is rebuilt from the runs that can be read. That is allowed because
    // the unreadable line is the last, as a write cut short leaves it. Run 0 alone is counted, and
    // the end is marked interrupted.
    const auto rebuilt = read_summary(RecordLines(torn));
    ASSERT_TRUE(std::holds_alternative<Summary>(rebuilt)) << std::get<std::string>(rebuilt);
    EXPECT_EQ(std::get<Summary>(rebuilt).tally.totals().total(), 1u);
    EXPECT_TRUE(std::get<Summary>(rebuilt).end.interrupted);
    // The run sought may be the torn one: the replay cannot go on, and says which line.
    EXPECT_EQ(std::get<std::string>(RecordLines(torn).run_to_replay(1)),
              "no run with index 1 among the lines that can be read; line 3 is not JSON");
    // A torn line elsewhere does not stop the replay of a run that can be read.
    EXPECT_TRUE(std::holds_alternative<RunToReplay>(RecordLines(torn).run_to_replay(0)));

    // A line gone wrong before the end: no rebuild from what is left.
    const std::string broken = R"({"type":"campaign")"
                               "\n[1,2]\n" +
                               whole.substr(whole.find('\n') + 1);
    const auto lines = RecordLines(broken).unreadable();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].reason, "not JSON");
    EXPECT_EQ(lines[1].number, 2u);
    EXPECT_EQ(lines[1].reason, "not a JSON object");
    EXPECT_FALSE(lines[1].last);
    EXPECT_EQ(std::get<std::string>(read_summary(RecordLines(broken + whole.substr(0, whole.find('\n')) + "\n"))),
              "no summary object, and line 1 (not JSON) is not the last: the summary cannot be rebuilt");
}

TEST(RunJson, AProductFailureCarriesItsStatusAndTheStartOfItsStandardError) {
    race_check::RaceObservation seen;
    seen.send_exit_code = 3;
    seen.send_stderr = "no such agent";
    EXPECT_EQ(product_failure_text(seen), "send exited with status 3; stderr: no such agent");
    // A send status of 0 moves the text on to hook-check, whose status and standard error are then
    // the ones told.
    seen.send_exit_code = 0;
    seen.hook_exit_code = 2;
    // 1500 characters against a limit of 1024: the text keeps the first 1024 and says that 476
    // more were left out.
    seen.hook_stderr = std::string(1500, 'e');
    EXPECT_EQ(product_failure_text(seen),
              "hook-check exited with status 2; stderr: " + std::string(1024, 'e') + " [476 more bytes]");
    // With no standard error the text ends after the status, without an empty "stderr:" part.
    seen.hook_stderr.clear();
    EXPECT_EQ(product_failure_text(seen), "hook-check exited with status 2");
    RunRecord record;
    record.observation = seen;
    record.run_class = RunClass::ProductFailure;
    // The record's "failure" member is the same text, so a reader of the JSON sees the reason
    // without putting it together from the statuses.
    EXPECT_EQ(nlohmann::json::parse(run_json(record))["failure"], "hook-check exited with status 2");
}

TEST(TimelineSvg, LanesBodyMarksAndTheOverlapOfADuplicate) {
    const std::string svg = timeline_svg(duplicate_run(), "run 17: duplicate, gap 2 ms");
    // The closing quote belongs to the text searched for, so a lane whose name merely starts the
    // same would not be counted.
    for (const char* lane : {"listener", "send", "hook-check", "stop"}) {
        EXPECT_EQ(count_of(svg, "<g class=\"lane\" data-lane=\"" + std::string(lane) + "\""), 1u) << lane;
    }
    EXPECT_EQ(count_of(svg, "class=\"body-mark\" data-lane=\"listener\""), 1u);
    EXPECT_EQ(count_of(svg, "class=\"body-mark\" data-lane=\"hook-check\""), 1u);
    // The listener's body line at 540 ms falls within hook-check's run from 532 to 560 ms.
    EXPECT_EQ(count_of(svg, "class=\"overlap\""), 1u);
    EXPECT_EQ(count_of(svg, "<title>run 17: duplicate, gap 2 ms</title>"), 1u);

    // Delivered by the listener before hook-check started: nothing overlaps, one mark.
    RunRecord clean = duplicate_run();
    clean.run_class = RunClass::ViaStream;
    // Hook-check's mark comes from its output holding the body, so the output must be emptied too;
    // changing the class would not remove the mark.
    clean.observation.hook_output.clear();
    clean.observation.timeline = std::make_shared<Timeline>(Timeline::Clock::time_point{});
    for (const auto& event : duplicate_run().observation.timeline->events()) {
        // Moves the body line from 540 to 531 ms, between send's exit at 530 and hook-check's
        // start at 532. The listener's other line, at 450 ms, has no body and keeps its time.
        const auto at = event.kind == Kind::ListenerLine && event.body ? std::chrono::milliseconds(531) : event.at;
        clean.observation.timeline->record_at(event.kind, Timeline::Clock::time_point{} + at, event.body);
    }
    const std::string clean_svg = timeline_svg(clean, "run 3: via_stream, gap 2 ms");
    EXPECT_EQ(count_of(clean_svg, "class=\"overlap\""), 0u);
    EXPECT_EQ(count_of(clean_svg, "class=\"body-mark\" data-lane=\"listener\""), 1u);
    EXPECT_EQ(count_of(clean_svg, "class=\"body-mark\" data-lane=\"hook-check\""), 0u);
}

TEST(ClaimsMet, BothClaimsOpenAtOnceOrAHoldAtACallFired) {
    struct Event {
        Kind kind;
        long ms;
        bool body = false;
    };
    // Goes before the events of each row, so send always runs from 10 to 20 ms and a row's times
    // are to be read against that.
    const std::vector<Event> send{{Kind::SendStarted, 10}, {Kind::SendExited, 20}};
    const struct {
        const char* what;
        std::vector<Event> events;
        // The class matters as well as the times. A body line at 25 ms and hook-check from 30 to
        // 40 ms give false for ViaStream but true for Duplicate. Hook-check alone from 22 to 40 ms
        // gives true for ViaHookCheck but false for ProductFailure, which is not judged.
        RunClass run_class;
        bool held_at_a_call;
        // The holds decide the middle rows. A listener held from 5 to 41 ms has no time of its own
        // until hook-check is done at 40, so the claims do not meet. Let go from 20 to 24 ms, it
        // could begin its claim after send's exit, so they do, although its line comes as late as
        // 45 ms.
        bool met;
    } cases[] = {
        {"hook-check started after the listener printed",
         {{Kind::ListenerLine, 25, true}, {Kind::HookStarted, 30}, {Kind::HookExited, 40}},
         RunClass::ViaStream,
         false,
         false},
        {"hook-check ran before the listener printed",
         {{Kind::HookStarted, 22}, {Kind::ListenerLine, 25, true}, {Kind::HookExited, 40}},
         RunClass::ViaStream,
         false,
         true},
        {"hook-check claimed, the listener never printed",
         {{Kind::HookStarted, 22}, {Kind::HookExited, 40}},
         RunClass::ViaHookCheck,
         false,
         true},
        {"the listener held still for all of hook-check's run",
         {{Kind::ListenerHeld, 5}, {Kind::HookStarted, 22}, {Kind::HookExited, 40}, {Kind::ListenerReleased, 41}},
         RunClass::ViaHookCheck,
         false,
         false},
        {"an aligned slice: let go at the landing, held again before hook-check started",
         {{Kind::ListenerHeld, 5},
          {Kind::ListenerReleased, 20},
          {Kind::ListenerHeld, 24},
          {Kind::HookStarted, 25},
          {Kind::HookExited, 40},
          {Kind::ListenerReleased, 41},
          {Kind::ListenerLine, 45, true}},
         RunClass::ViaStream,
         false,
         true},
        {"the listener let go while hook-check ran",
         {{Kind::ListenerHeld, 5}, {Kind::HookStarted, 22}, {Kind::ListenerReleased, 25}, {Kind::HookExited, 40}},
         RunClass::ViaHookCheck,
         false,
         true},
        {"held at a call inside its claim until hook-check exited",
         {{Kind::HookStarted, 22}, {Kind::ListenerHeld, 21}, {Kind::HookExited, 40}, {Kind::ListenerReleased, 41}},
         RunClass::ViaHookCheck,
         true,
         true},
        {"a duplicate, whatever the times",
         {{Kind::ListenerLine, 25, true}, {Kind::HookStarted, 30}, {Kind::HookExited, 40}},
         RunClass::Duplicate,
         false,
         true},
        {"not judged", {{Kind::HookStarted, 22}, {Kind::HookExited, 40}}, RunClass::ProductFailure, false, false},
    };
    for (const auto& c : cases) {
        RunRecord record;
        record.run_class = c.run_class;
        record.observation.timeline = std::make_shared<Timeline>(Timeline::Clock::time_point{});
        // Events go in as listed, not sorted by time: in the row held at a call, the hold at 21 ms
        // is recorded after hook-check's start at 22 ms.
        for (const auto& events : {send, c.events}) {
            for (const auto& event : events) {
                record.observation.timeline->record_at(
                    event.kind, Timeline::Clock::time_point{} + std::chrono::milliseconds(event.ms), event.body);
            }
        }
        if (c.held_at_a_call) {
            // calls is optional and stays unset in the other rows, as in a run without a call
            // trace. Here it gets a trace with a single listener call, otherwise empty, whose held
            // mark is all the row needs.
            record.observation.calls.emplace();
            record.observation.calls->listener.push_back({});
            record.observation.calls->listener.back().held = true;
        }
        EXPECT_EQ(claims_met(record), c.met) << c.what;
    }
}

TEST(HtmlReport, SelfContainedWithTheFirstViolationsAndACleanRun) {
    const Campaign campaign{
        "c1", 42, "uniform", "stream_hook_race_stress -n 2", "/opt/quarn <q>", "2026-12-16T13:15:00Z", GapRange{0, 60}};
    // The two empty braces leave out the violations and the clean run. A violation is added below;
    // the clean run stays out, which is why its heading must not appear.
    CampaignReport report{"stream_hook_race_stress: 2 runs\n", Summary{GapTally({0, 60}), {campaign}, {}}, {}, {}};
    report.summary.tally.add(2, RunClass::Duplicate);
    report.first_violations.push_back({duplicate_run(), campaign, "kept/c1/run-17", ""});
    const std::string html = html_report(report);
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n"));
    EXPECT_EQ(count_of(html, "<script"), 0u);
    EXPECT_EQ(count_of(html, "http"), 0u);  // nothing fetched; the SVG namespace is inside the base64
    // The opening angle bracket is escaped so that the path cannot start a tag; the closing one
    // may stand as it is.
    EXPECT_EQ(count_of(html, "<td>/opt/quarn &lt;q></td>"), 1u);
    EXPECT_EQ(count_of(html, "<img alt=\"runs by gap bucket\" src=\"data:image/svg+xml;base64,"), 1u);
    // Texts for people number runs from one, so index 17 is run #18. Replay commands and JSON keep
    // the index.
    EXPECT_EQ(count_of(html, "<img alt=\"timeline of run #18: duplicate, hook +2.000 ms\""), 1u);
    EXPECT_EQ(count_of(html, "<h2>A clean run, for comparison</h2>"), 0u);
    EXPECT_EQ(count_of(html, "<p>kept in <code>kept/c1/run-17</code></p>"), 1u);
    EXPECT_EQ(count_of(html, "<h2>First violation</h2>"), 1u);
    EXPECT_EQ(count_of(html, "white-space:pre-wrap"), 1u);
    // A kept folder inside the page's folder is named relative to it, any other by its absolute path.
    const std::string outside = html_report(report, "out");
    EXPECT_EQ(count_of(outside, "<p>kept in <code>" + absolute_of("kept/c1/run-17") + "</code></p>"), 1u);
    report.first_violations.push_back({duplicate_run(), campaign, "out/kept/c1/run-18", ""});
    const std::string inside = html_report(report, "out");
    EXPECT_EQ(count_of(inside, "<p>kept in <code>kept/c1/run-18</code></p>"), 1u);
    // The heading follows the number of violations: one gave the singular above, two give the
    // plural.
    EXPECT_EQ(count_of(inside, "<h2>First violations</h2>"), 1u);
}

TEST(CampaignReport, MoreThanOnePercentNotJudgedIsSaidBeforeTheBoundWithTheCommonestReason) {
    UnjudgedReasons reasons;
    reasons.add(RunClass::ProductFailure, "send exited with status 1; stderr: boom\nmore");
    reasons.add(RunClass::SetupFailure, "info.json missing");
    reasons.add(RunClass::SetupFailure, "listener exited\nearly");
    reasons.add(RunClass::SetupFailure, "info.json missing");
    // "info.json missing" was added twice, the others once each, so it wins although it came
    // neither first nor in a row. The class is put before the reason.
    EXPECT_EQ(reasons.commonest(), "setup failure: info.json missing");
    EXPECT_EQ(UnjudgedReasons().commonest(), "");
    const struct {
        // The limit is 1 % and must be exceeded: 1 of 100 says nothing, 2 of 100 does. The hint to
        // try another strategy comes with "aligned" alone, since that strategy holds the product
        // and "uniform" does not.
        std::uint64_t judged, unjudged;
        const char* strategy;
        std::string line;
    } cases[] = {
        {99, 1, "aligned", ""},  // exactly 1 %: not said
        {98, 2, "uniform", "not judged: 2 of 100 runs (2.00 %), most often setup failure: info.json missing\n"},
        {98, 2, "aligned",
         "not judged: 2 of 100 runs (2.00 %), most often setup failure: info.json missing; holding the product may be "
         "the cause: try --strategy uniform\n"},
    };
    for (const auto& c : cases) {
        Campaign campaign;
        campaign.strategy = c.strategy;
        CampaignReport report{"", Summary{GapTally({0, 60}), {campaign}, {}}, {}, {}};
        report.summary.end.unjudged_reason = reasons.commonest();
        // The judged runs are counted as met, so that they stand behind the bound whose line is
        // looked for below.
        for (std::uint64_t i = 0; i < c.judged; ++i) report.summary.tally.add(3, met_run(RunClass::ViaStream));
        for (std::uint64_t i = 0; i < c.unjudged; ++i) report.summary.tally.add(3, RunClass::SetupFailure);
        EXPECT_EQ(unjudged_line(report.summary), c.line);
        const std::string text = final_report_text(report);
        // Joining both texts in one search proves the order: the line on unjudged runs stands
        // directly before the bound. For the row with an empty line just the bound is looked for.
        EXPECT_NE(text.find(c.line + "0 violations in " + std::to_string(c.judged) + " runs"), std::string::npos)
            << text;
    }
}

TEST(JunitReport, PassedFailedOrSkippedByTheVerdict) {
    // The product's path holds "]]>", which would end a CDATA section early, and angle brackets,
    // which would read as a tag.
    const Campaign campaign{"c1",           42, "uniform", "stress", "/opt/q]]>uarn <x>", "2026-12-16T13:15:00Z",
                            GapRange{0, 60}};
    const struct {
        std::vector<RunClass> runs;
        const char* suite;    // the testsuite element's counts
        std::size_t cases;    // testcase elements
        // For 1 violation in 2 runs the lower end of the exact interval solves 1 - (1 - p)^2 =
        // 0.025, which gives 1.26 %; the upper end mirrors it at 98.74 %.
        const char* failure;  // the failure element, or "" for none
    } cases[] = {
        {{RunClass::ViaStream, RunClass::ViaHookCheck}, R"(failures="0" tests="1" skipped="0")", 1, ""},
        {{RunClass::ViaStream, RunClass::Duplicate},
         R"(failures="1" tests="1" skipped="0")",
         1,
         R"(<failure message="1 violation in 2 runs (2 in which the claims met): p = 50.00 %, two-sided 95 % interval 1.26 % to 98.74 %" type="assert"/>)"},
        {{RunClass::SetupFailure, RunClass::BoundHit}, R"(failures="0" tests="1" skipped="1")", 0, ""},
        {{}, R"(failures="0" tests="1" skipped="1")", 0, ""},
    };
    for (const auto& c : cases) {
        CampaignReport report{"", Summary{GapTally({0, 60}), {campaign}, {}}, {}, {}};
        for (const RunClass run_class : c.runs) {
            // Only a judged run can be one in which the claims met, so the others are added by
            // class alone. The failing row gets 2 met runs this way, the number its message names.
            if (is_judged(run_class)) {
                report.summary.tally.add(2, met_run(run_class));
            } else {
                report.summary.tally.add(2, run_class);
            }
            if (is_violation(run_class)) report.first_violations.push_back({duplicate_run(), campaign, "", "r.json"});
        }
        const std::string xml = junit_report(report, std::chrono::milliseconds(1500));
        SCOPED_TRACE(xml);
        EXPECT_TRUE(
            xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites><testsuite name=\"test\""));
        EXPECT_EQ(count_of(xml, c.suite), 1u);
        // The time is the 1500 ms passed in, written in seconds. In the rows with no judged run
        // this element is not found, though the suite still counts one test, as skipped.
        EXPECT_EQ(count_of(xml,
                           "<testcase classname=\"stream_hook_race_stress\" "
                           "name=\"stream_and_hook_check_deliver_exactly_once\" time=\"1.5\">"),
                  c.cases);
        EXPECT_EQ(count_of(xml, "<failure"), *c.failure ? 1u : 0u);
        // An empty text starts with its terminating zero, so this is false for the rows that
        // expect no failure.
        if (*c.failure) {
            EXPECT_EQ(count_of(xml, c.failure), 1u);
            // The product's path, with characters that would end the CDATA, comes through as text.
            EXPECT_EQ(count_of(xml, "replay: stream_hook_race_stress --replay " + shell_quoted(absolute_of("r.json")) +
                                        " --index 17"),
                      1u);
            // The raw path must not appear anywhere in the XML, neither in an attribute nor in a
            // CDATA section that it would cut in two.
            EXPECT_EQ(count_of(xml, "q]]>uarn"), 0u);
        }
        EXPECT_TRUE(xml.ends_with("<system-out/><system-err/></testsuite></testsuites>\n"));
    }
}

TEST(HtmlReport, Base64) {
    const struct {
        // The lengths 0 to 4 cover both kinds of padding: one byte over gives "==", two give a
        // single "=". The bytes ff fe split into 63, 63 and 56, hence "//4=", and would come out
        // wrong if they were widened as signed characters.
        std::string bytes, encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
    for (const auto& c : cases) EXPECT_EQ(base64(c.bytes), c.encoded) << c.bytes;
}

// A recorder writing to a string stream and a scratch folder.
struct RecorderFixture {
    // Tests declare the fixture before the recorder, because the recorder is given a pointer to
    // the JSON stream and the progress line. Locals are destroyed in reverse order, so both
    // outlive it.
    shr_test::ScratchFolder scratch;
    std::ostringstream json;
    std::string progress;
    // The callback holds this fixture's address and appends to progress, which is declared first
    // and so already exists. A copied fixture would go on writing into the one it was copied from.
    // The false makes it a plain line, without the codes that redraw a terminal row.
    ProgressLine line{false, [this](std::string_view text) { progress += text; }};
    Campaign campaign{"c1", 1, "uniform", "stress", "/opt/quarn", "2026-12-16T13:15:00Z", GapRange{0, 60}};

    CampaignOutputs outputs() {
        CampaignOutputs out;
        out.json = &json;
        out.json_file = "runs.json";
        out.keep_folder = (scratch.path() / "kept").string();
        return out;
    }
    std::vector<nlohmann::json> lines() {
        std::vector<nlohmann::json> parsed;
        std::istringstream in(json.str());
        // parse throws on a line that is not JSON, so calling this also checks that the recorder
        // wrote whole objects, one to a line.
        for (std::string text; std::getline(in, text);) parsed.push_back(nlohmann::json::parse(text));
        return parsed;
    }
};

RunRecord run_of(std::uint64_t index, RunClass run_class) {
    RunRecord record;
    // The schedule and the observation keep their defaults; the recorder tests need no more than a
    // number and a class.
    record.index = index;
    record.run_class = run_class;
    return record;
}

TEST(CampaignRecorder, AnInterruptCountsTheRunsInFlightAndDropsThoseThatEndLater) {
    RecorderFixture f;
    CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, false);
    // Four runs start and two are recorded before the interrupt, which leaves the two in flight
    // that the summary must report as dropped.
    for (std::uint64_t i = 0; i < 4; ++i) recorder.started();
    recorder.record(run_of(0, RunClass::ViaStream));
    recorder.record(run_of(1, RunClass::Lost));
    // The lost run decides the exit status; the interrupt does not hide a violation already found.
    EXPECT_EQ(recorder.finish(true), exit_violation);
    EXPECT_TRUE(recorder.stopping());
    recorder.record(run_of(2, RunClass::ViaStream));  // ended after the report: not counted
    // The first finish has written the report and settled the status, so a second has nothing to
    // return. The count of three lines below, two runs and one summary, shows that it wrote
    // nothing either.
    EXPECT_EQ(recorder.finish(false), std::nullopt);

    const auto lines = f.lines();
    ASSERT_EQ(lines.size(), 3u);
    const auto& summary = lines.back();
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["runs"], 2);
    EXPECT_EQ(summary["interrupted"], true);
    EXPECT_EQ(summary["in_flight_dropped"], 2);
    // The text compared is exactly 35 characters long and stops inside the gap's decimals. The run
    // with index 1 is shown as #2.
    EXPECT_EQ(f.progress.substr(0, 35), "violation: run #2: lost, hook +0.00");
}

TEST(CampaignRecorder, KeepsEveryRunThatIsNotCleanUpToACapPerKind) {
    RecorderFixture f;
    CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, true);
    std::uint64_t index = 0;
    // The cap is reached only if kept_per_class is no more than 25; with a larger one the loop
    // would have to grow for the count below to hold.
    for (int i = 0; i < 25; ++i) recorder.record(run_of(index++, RunClass::ProductFailure));
    recorder.record(run_of(index++, RunClass::ViaHookCheck));
    recorder.record(run_of(index++, RunClass::Duplicate));
    EXPECT_EQ(recorder.finish(false), exit_violation);
    std::size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(f.scratch.path() / "kept")) {
        (void)entry;
        ++kept;
    }
    // The one beyond the cap is the duplicate: its class has a count of its own, so the many
    // product failures do not crowd it out.
    EXPECT_EQ(kept, kept_per_class + 1);
    // Folders are numbered from one. The loop used indexes 0 to 24, the clean run has 25 and so
    // would be run-26, and the duplicate has 26 and is run-27.
    EXPECT_TRUE(std::filesystem::exists(f.scratch.path() / "kept" / "run-27" / "timeline.svg"));
    EXPECT_FALSE(std::filesystem::exists(f.scratch.path() / "kept" / "run-26"));
    const auto summary = f.lines().back();
    // The product failures count as runs here although they are not judged: the number is that of
    // the violating run.
    EXPECT_EQ(summary["runs_to_first_violation"], 27);
    EXPECT_EQ(summary["bound"]["kind"], "stopped_at_first_violation");
}

TEST(CampaignRecorder, RunsToTheFirstViolationGoByRunNumberWhateverOrderRunsEndIn) {
    RecorderFixture f;
    CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, true);
    // Runs #8 and #10 end before run #7, the first violation by number; the
    // first violation seen (#10) is the eighth run to end.
    for (const std::uint64_t index : {0, 1, 2, 3, 4, 5, 7}) recorder.record(run_of(index, RunClass::ViaStream));
    recorder.record(run_of(9, RunClass::Duplicate));
    recorder.record(run_of(6, RunClass::Lost));
    EXPECT_EQ(recorder.finish(false), exit_violation);
    // The answer 7 is the smallest number among the violating runs. Counting runs in the order
    // they ended would give 8, and taking the first violation seen would give 10.
    EXPECT_EQ(f.lines().back()["runs_to_first_violation"], 7);
    EXPECT_NE(f.progress.find("violation: run #7"), std::string::npos) << f.progress;
}

TEST(CampaignRecorder, AnUnseenClaimIsAnnouncedOnceAndStaysSoWhateverOrderRunsEndIn) {
    RecorderFixture f;
    CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, false);
    RunRecord unseen = run_of(1, RunClass::ViaHookCheck);
    // The seventh value, set here and left at its default in the other record, is what separates
    // the two; the summary gives the reason as "listener_claim_unseen".
    unseen.exploration = ExplorationProgress{0, 5, 5, 0, 0, 0, true, false};
    RunRecord earlier = run_of(0, RunClass::ViaStream);  // learned from before both claims were recorded
    earlier.exploration = ExplorationProgress{0, 5, 0, 0, 0, 0};
    // The later run number comes first. The run recorded next knows nothing of the unseen claim
    // and must not undo it, and the last call, with the same finding again, must not announce it a
    // second time.
    recorder.record(unseen);
    recorder.record(earlier);
    recorder.record(run_of(2, RunClass::ViaStream));
    recorder.record(unseen);
    (void)recorder.finish(false);
    EXPECT_EQ(count_of(f.progress,
                       "stream_hook_race_stress: the listener's claim cannot be seen at its calls: "
                       "strategy aligned for the rest of the campaign\n"),
              1u)
        << f.progress;
    const auto explored = f.lines().back()["exploration"];
    // Even after the records that do not carry the finding, the summary keeps the reason and does
    // not call the exploration complete.
    EXPECT_EQ(explored["reason"], "listener_claim_unseen");
    EXPECT_EQ(explored["complete"], false);
}

TEST(CampaignRecorder, ShowsTheFirstViolationsAsTheyHappenThenOnlyCountsThem) {
    const struct {
        bool all_violations;
        // Six violations are recorded in both rows. The first row needs violations_shown to be
        // below six, or there would be no later ones and no note; the second shows all six and so
        // has nothing left to announce.
        std::size_t shown;
        std::size_t notes;  // the line that says later ones are only counted
    } cases[] = {{false, violations_shown, 1}, {true, 6, 0}};
    for (const auto& c : cases) {
        RecorderFixture f;
        CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, false, c.all_violations);
        for (std::uint64_t i = 0; i < 6; ++i) recorder.record(run_of(i, RunClass::Duplicate));
        EXPECT_EQ(count_of(f.progress, "violation: run #"), c.shown) << f.progress;
        EXPECT_EQ(count_of(f.progress, "further violations are counted"), c.notes) << f.progress;
        // The status follows from the violations counted, whether or not they were shown.
        EXPECT_EQ(recorder.finish(false), exit_violation);
    }
}

TEST(CampaignRecorder, NoJudgedRunIsExitStatusThree) {
    RecorderFixture f;
    CampaignRecorder recorder(f.campaign, "plan\n", f.outputs(), f.line, {}, false);
    recorder.record(run_of(0, RunClass::SetupFailure));
    // A campaign whose single run failed in its setup proves nothing, so it must not end like one
    // without violations; its summary gives no bound either.
    EXPECT_EQ(recorder.finish(false), exit_no_verdict);
    EXPECT_EQ(f.lines().back()["bound"]["kind"], "none");
}

TEST(CampaignReport, TheViolationLineAndTheEndOfTheReport) {
    // The space in the product's path makes the replay command quote it.
    const Campaign campaign{"c1", 42, "uniform", "stress", "/opt/my quarn", "2026-12-16T13:15:00Z", GapRange{0, 15}};
    NotedRun noted{duplicate_run(), campaign, "kept/c1/run-18", "kept/c1/run-18/run.json"};
    const std::string record = shell_quoted(absolute_of("kept/c1/run-18/run.json"));
    // The second argument starts the first line and the third indents the replay line. The run is
    // #18 in the text but --index 17 in the command, which takes the recorded index.
    EXPECT_EQ(violation_block(noted, "violation: ", "  ", true),
              "violation: run #18: duplicate, hook +2.000 ms, kept in kept/c1/run-18\n"
              "  replay: stream_hook_race_stress --replay " +
                  record + " --index 17 -n 10 --product '/opt/my quarn'\n");
    // The braces after the campaign describe the end: interrupted, with one run in flight dropped.
    // That gives the line on the run cut short.
    CampaignReport report{"", Summary{GapTally({0, 15}), {campaign}, {true, 1, std::nullopt, ""}}, {noted}, {}};
    // Unlike adding to the tally by class, count_run takes the whole record and so also counts
    // that the claims met, as they do in a duplicate.
    count_run(report.summary, duplicate_run());
    const std::string text = final_report_text(report);
    // With 1 violation in 1 run the lower end of the interval is where p itself equals 0.025,
    // hence 2.50 %; the upper end is 100 %.
    EXPECT_TRUE(
        text.ends_with("1 violation in 1 run (1 in which the claims met): p = 100.00 %, two-sided 95 % interval 2.50 % "
                       "to 100.00 %\n"
                       "interrupted: 1 run in flight was cut short and not counted\n"
                       "first violation:\n"
                       "  run #18: duplicate, hook +2.000 ms, kept in kept/c1/run-18\n"
                       "    replay: stream_hook_race_stress --replay " +
                       record +
                       " --index 17 -n 10 "
                       "--product '/opt/my quarn'\n"))
        << text;

    CampaignReport unjudged{"", Summary{GapTally({0, 15}), {campaign}, {}}, {}, {}};
    // A single run that hit its bound makes 100 % not judged. No reason was noted for it, so the
    // line ends without a "most often" part, and the report closes with the exit status and why.
    unjudged.summary.tally.add(2, RunClass::BoundHit);
    EXPECT_TRUE(final_report_text(unjudged).ends_with(
        "other: 0 setup failures, 0 product failures, 1 bound hit (not judged)\n"
        "not judged: 1 of 1 runs (100.00 %)\n"
        "no run reached a verdict: nothing is proven\n"
        "exit status 3: every run was a setup failure, a product failure or a bound hit\n"));
}

}  // namespace
}  // namespace stress
