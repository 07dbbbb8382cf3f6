// The run record read back from its own line: every member a replay, a
// merge or a rebuilt summary takes from it.
#include "stress/records/run_codec.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "stress/records/record_lines.hpp"
#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

// Most members get a value unlike their default, so a member that the writer or reader skips shows
// up as a difference. The hook's exit code and exit time stay unset on purpose, so that absence is
// carried through the line as well.
RunRecord codec_run() {
    RunRecord record;
    record.index = 9;
    record.gap = std::chrono::milliseconds(4);
    record.schedule = {42, 9, Strategy::Aligned, race_check::PacingPlan::after_gap(std::chrono::milliseconds(4))};
    // This comes after the whole schedule is assigned, because that assignment would overwrite it.
    // The plan then holds both a gap and a timed hold, and the comparison of schedules covers the
    // two together.
    record.schedule.pacing.listener_hold =
        race_check::TimedHold{std::chrono::microseconds(300), std::chrono::microseconds(2000)};
    record.run_class = RunClass::Lost;
    record.failure = "the body surfaced nowhere";
    auto& seen = record.observation;
    seen.stage = race_check::RaceStage::Surfacing;
    seen.send_exit_code = 0;
    seen.bound_hit = true;
    seen.agent = "agent-1";
    seen.body = "RACE_TOKEN_b";
    // Times go out as seconds in floating point: 530'000 µs is written as 0.53. Comparing the
    // microseconds exactly afterwards requires the reader to round, since cutting off the fraction
    // could lose a microsecond.
    seen.send_exited = std::chrono::microseconds(530'000);
    seen.hook_started = std::chrono::microseconds(534'000);
    return record;
}

TEST(RunCodec, ReadsBackEveryMemberItWrote) {
    const RunRecord record = codec_run();
    // Parsing with the JSON library first means the line must be valid JSON, not merely something
    // the project's own reader accepts.
    const RunRecord back = run_from_json(nlohmann::json::parse(run_json(record)));
    EXPECT_EQ(back.index, record.index);
    EXPECT_EQ(back.gap, record.gap);
    EXPECT_EQ(back.schedule, record.schedule);
    EXPECT_EQ(back.run_class, record.run_class);
    EXPECT_EQ(back.failure, record.failure);
    const auto& seen = back.observation;
    EXPECT_EQ(seen.stage, race_check::RaceStage::Surfacing);
    EXPECT_EQ(seen.send_exit_code, 0);
    // An unset exit code must come back unset and not as 0, because 0 on the line above means an
    // exit with success.
    EXPECT_EQ(seen.hook_exit_code, std::nullopt);
    EXPECT_TRUE(seen.bound_hit);
    EXPECT_EQ(seen.agent, "agent-1");
    EXPECT_EQ(seen.body, "RACE_TOKEN_b");
    EXPECT_EQ(seen.send_exited, record.observation.send_exited);
    EXPECT_EQ(seen.hook_started, record.observation.hook_started);
    EXPECT_EQ(seen.hook_exited, std::nullopt);
}

// A failed hold is a member of its own, written only when there was one, so
// the line of every other run is as it was; a record written before the
// member tells a failed hold by its timeline's event alone.
TEST(RunCodec, AFailedHoldIsWrittenOnlyWhenThereWasOneAndReadBack) {
    RunRecord paced = codec_run();
    RunRecord unheld = codec_run();
    // The two records differ in this one flag, so any other difference between their lines is a
    // failure.
    unheld.observation.hold_failed = true;
    const std::string paced_line = run_json(paced);
    const std::string unheld_line = run_json(unheld);
    EXPECT_EQ(paced_line.find("hold_failed"), std::string::npos);
    // The expected line is the paced one with the new member spliced in just before the timeline.
    // This fixes the member's place and demands that the rest of the text stays the same character
    // for character.
    std::string expected = paced_line;
    const auto timeline = expected.find(",\"timeline\":");
    // Without a match the insert below would get npos as its position and throw.
    ASSERT_NE(timeline, std::string::npos);
    expected.insert(timeline, ",\"hold_failed\":true");
    EXPECT_EQ(unheld_line, expected);

    EXPECT_FALSE(run_from_json(nlohmann::json::parse(paced_line)).observation.hold_failed);
    EXPECT_TRUE(run_from_json(nlohmann::json::parse(unheld_line)).observation.hold_failed);

    // The paced line has no hold_failed member, so the flag can come from nothing but the event
    // appended here.
    auto older = nlohmann::json::parse(paced_line);
    older["timeline"].push_back({{"event", "hold_failed"}, {"us", 1200}});
    EXPECT_TRUE(run_from_json(older).observation.hold_failed);
    // With member and timeline both gone, nothing reports a failed hold. The reader must then
    // answer false, and must accept a run that has no timeline.
    older.erase("timeline");
    EXPECT_FALSE(run_from_json(older).observation.hold_failed);
}

TEST(RunCodec, AScheduleThatCannotBeReadLeavesTheRestReadable) {
    auto object = nlohmann::json::parse(run_json(codec_run()));
    // An unknown strategy name makes the whole schedule fall back to its default. The valid seed
    // and pacing beside it are not kept, so a half-read schedule can't pass for a real one.
    object["schedule"]["strategy"] = "fast";
    const RunRecord back = run_from_json(object);
    EXPECT_EQ(back.index, 9U);
    EXPECT_EQ(back.schedule, RunSchedule{});
}

TEST(RunCodec, ARunWithoutItsMembersIsMalformed) {
    for (const char* member : {"index", "class", "seconds", "agent"}) {
        // Each round starts from a fresh line, so exactly one member is missing and a throw can be
        // put down to it.
        auto object = nlohmann::json::parse(run_json(codec_run()));
        object.erase(member);
        EXPECT_ANY_THROW(run_from_json(object)) << member;
    }
    auto object = nlohmann::json::parse(run_json(codec_run()));
    // An unknown class is an error, whereas an unknown strategy is tolerated: the run can't be
    // counted without its class.
    object["class"] = "sideways";
    EXPECT_ANY_THROW(run_from_json(object));
}

TEST(RunJson, TheTimelineGoesOutAndComesBack) {
    const RunRecord record = duplicate_run();
    const auto run = nlohmann::json::parse(run_json(record));
    ASSERT_EQ(run["timeline"].size(), 11u);
    // The body key is written when it is true and left out otherwise. Entry 1 is compared as a
    // whole object, so a written "body":false would fail there.
    EXPECT_EQ(run["timeline"][6], nlohmann::json::parse(R"({"event":"listener_line","us":540000,"body":true})"));
    EXPECT_EQ(run["timeline"][1], nlohmann::json::parse(R"({"event":"listener_line","us":450000})"));
    EXPECT_EQ(run["timeline_dropped"], 0);

    // The way back goes through RecordLines, which takes the text of a file, hence the line break
    // at the end.
    const auto back = RecordLines(run_json(record) + "\n").runs();
    // The size is asserted because the lines below index into the result.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].index, 17u);
    EXPECT_EQ(back[0].run_class, RunClass::Duplicate);
    EXPECT_EQ(back[0].observation.timeline->events(), record.observation.timeline->events());
}

TEST(RunJson, AProductFailureCarriesItsStatusAndTheStartOfItsStandardError) {
    race_check::RaceObservation seen;
    seen.send_exit_code = 3;
    seen.send_stderr = "no such agent";
    EXPECT_EQ(product_failure_text(seen), "send exited with status 3; stderr: no such agent");
    // With send's status at 0 the text turns to hook-check. The standard error of send is still
    // set, and the expected text shows that it is left out.
    seen.send_exit_code = 0;
    seen.hook_exit_code = 2;
    // Of the 1500 characters the first 1024 are kept, and the remaining 476 are reported as a
    // number.
    seen.hook_stderr = std::string(1500, 'e');
    EXPECT_EQ(product_failure_text(seen),
              "hook-check exited with status 2; stderr: " + std::string(1024, 'e') + " [476 more bytes]");
    seen.hook_stderr.clear();
    EXPECT_EQ(product_failure_text(seen), "hook-check exited with status 2");
    // The record's own failure member stays unset. The writer derives the text from the
    // observation when the class is ProductFailure.
    RunRecord record;
    record.observation = seen;
    record.run_class = RunClass::ProductFailure;
    EXPECT_EQ(nlohmann::json::parse(run_json(record))["failure"], "hook-check exited with status 2");
}

TEST(JsonRecords, RunObjectParsesWithItsFields) {
    RunRecord record;
    record.index = 17;
    record.gap = std::chrono::milliseconds(23);
    record.observation.stage = race_check::RaceStage::Done;
    // The quotes in the body check the escaping, and also that the counts below are taken from the
    // raw text and not from its escaped form.
    record.observation.body = "RACE_TOKEN_\"q\"";
    record.observation.stream_output = "RACE_TOKEN_\"q\"\n";
    record.observation.hook_output = "RACE_TOKEN_\"q\"\n";
    record.observation.send_exit_code = 0;
    record.observation.hook_exit_code = 0;
    record.observation.send_exited = std::chrono::milliseconds(612);
    record.run_class = RunClass::Duplicate;
    const auto run = nlohmann::json::parse(run_json(record));
    EXPECT_EQ(run["type"], "run");
    EXPECT_EQ(run["index"], 17);
    EXPECT_EQ(run["gap_ms"], 23);
    EXPECT_EQ(run["class"], "duplicate");
    EXPECT_EQ(run["stream_count"], 1);
    EXPECT_EQ(run["hook_count"], 1);
    EXPECT_EQ(run["stage"], "done");
    EXPECT_EQ(run["body"], "RACE_TOKEN_\"q\"");
    EXPECT_TRUE(run["failure"].is_null());
    EXPECT_EQ(run["bound_hit"], false);
    // 612 ms is written as 0.612 seconds, while a moment that was not reached is written as null
    // and not as 0.
    EXPECT_DOUBLE_EQ(run["seconds"]["send_exited"].get<double>(), 0.612);
    EXPECT_TRUE(run["seconds"]["finished"].is_null());

    // The class is still Duplicate here, so a failure text set on the record goes out unchanged.
    record.failure = "info.json missing: no such file";
    record.observation.hook_exit_code.reset();
    const auto failed = nlohmann::json::parse(run_json(record));
    EXPECT_EQ(failed["failure"], "info.json missing: no such file");
    EXPECT_TRUE(failed["hook_exit_code"].is_null());
}

}  // namespace
}  // namespace stress
