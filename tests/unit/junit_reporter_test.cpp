#include "runner/report/junit_reporter.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/process/child.hpp"
#include "platform/process/pipe_end.hpp"
#include "reporter_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using runner::CheckDescriptor;
using runner::CheckKind;
using runner::CheckOutcome;
using runner::Duration;

constexpr const char* CHECK = "stream_and_hook_check_deliver_exactly_once";
constexpr const char* DECLARATION = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr const char* DOCUMENT_END = "<system-out/><system-err/></testsuite></testsuites>\n";

CheckDescriptor check(std::string name, CheckKind kind) {
    CheckDescriptor d;
    d.name = std::move(name);
    d.kind = kind;
    return d;
}

// The space before the closing bracket belongs to the expected bytes. The three counts have one
// type, so swapped arguments would still compile.
std::string suite_start(std::size_t failures, std::size_t tests, std::size_t skipped) {
    return "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
           std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
           std::to_string(skipped) + "\" >";
}

// The reporter of a program named stream_hook_race.
struct Fixture : ReporterFixture<runner::JunitReporter> {
    // The program's name becomes the classname of a unit check whose own name has no :: in it,
    // such as alpha below.
    Fixture() : ReporterFixture("stream_hook_race") {}
};

struct Result {
    CheckDescriptor descriptor;
    CheckOutcome outcome;
    std::optional<Duration> exec_time;
    std::string output;
};

// Runs the reporter through a whole run with these results, counting them
// into the state as the run loop does, and returns the document.
std::string document(const std::vector<Result>& results, bool show_output, bool* succeeded = nullptr) {
    Fixture f;
    runner::RunState state;
    state.show_output = show_output;
    state.total = results.size();
    EXPECT_TRUE(f.reporter->run_start(results.size(), std::nullopt));
    for (const Result& r : results) {
        // This call and the next must leave no trace in the document; the check on f.text() after
        // the loop holds them to it.
        EXPECT_TRUE(f.reporter->check_start(r.descriptor));
        EXPECT_TRUE(f.reporter->check_timeout(r.descriptor));
        EXPECT_TRUE(f.reporter->check_result(r.descriptor, r.outcome, r.exec_time, r.output, state));
        // The counts feed the suite's attributes at run_finish(). The default branch takes plain
        // failures, failures with a message and time limits alike, so each adds one to failures.
        switch (r.outcome.kind) {
            case CheckOutcome::Kind::Ok: ++state.passed; break;
            case CheckOutcome::Kind::Ignored: ++state.ignored; break;
            case CheckOutcome::Kind::Measured: ++state.measured; break;
            default: ++state.failed; break;
        }
    }
    EXPECT_EQ(f.text(), DECLARATION) << "only the declaration before the run finishes";
    state.exec_time = 2s;
    const auto finished = f.reporter->run_finish(state);
    EXPECT_TRUE(finished);
    // Left alone when the finish fails, so callers start the flag at the opposite of what they
    // expect.
    if (succeeded && finished) *succeeded = finished.value();
    return f.text();
}

// xmllint's verdict on the document against the schema: empty when valid.
// Empty too in a cross build, which has no xmllint to start (the documents
// are the same bytes on every OS, and the native suite validates them).
std::string schema_errors(const std::string& xml) {
    if (std::string_view(SHR_XMLLINT).empty()) return {};
    // The final - makes xmllint read the document from stdin, and --noout keeps it from printing
    // the document back.
    platform::ChildRequest request{SHR_XMLLINT, {"--noout", "--schema", SHR_JUNIT_XSD, "-"}, {}};
    request.stdin_mode = platform::StdioMode::Pipe;
    request.stdout_mode = platform::StdioMode::Pipe;
    request.stderr_mode = platform::StdioMode::Pipe;
    auto child = platform::Child::start(request);
    if (!child) return "cannot start xmllint: " + child.error().describe();
    {
        // xmllint reads its input to the end, so the write end must be closed before its answer is
        // awaited; the block ends the pipe's life here.
        platform::PipeEnd input = *child.value().take_stdin();
        if (auto written = input.write_all(std::span<const char>(xml.data(), xml.size())); !written)
            return "cannot write to xmllint: " + written.error().describe();
    }
    platform::PipeEnd out = *child.value().take_stdout();
    platform::PipeEnd err = *child.value().take_stderr();
    // Both pipes are drained before wait(): a child stuck on a full pipe would not exit, and
    // reading them one after the other could stall in the same way.
    const auto collected = platform::read_both(out, err);
    const auto code = child.value().wait();
    if (!collected || !code) return "cannot read xmllint's verdict";
    // Only a nonzero exit code counts as a complaint. On 0 whatever xmllint printed is dropped, so
    // callers can compare with an empty string.
    if (code.value() != 0) return collected.value().out + collected.value().err;
    return {};
}

TEST(JunitReporter, PassingRunOfTheRegisteredCheck) {
    bool succeeded = false;
    const std::string xml =
        document({{check(CHECK, CheckKind::Integration), CheckOutcome::ok(), std::nullopt, ""}}, false, &succeeded);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(xml, std::string(DECLARATION) + suite_start(0, 1, 0) +
                       "<testcase classname=\"integration\" name=\"stream_and_hook_check_deliver_exactly_once\" "
                       "time=\"0\"/>" +
                       DOCUMENT_END);
    EXPECT_EQ(schema_errors(xml), "");
}

TEST(JunitReporter, FailingRunWithEveryOutcome) {
    // Each line goes into a CDATA section of its own with the newline between them as a character
    // reference, so the newline that ends this text leaves an empty section last.
    const std::string assertion = "assertion `left == right` failed: the message surfaced once\n  left: 2\n right: 1\n";
    runner::BenchSummary bench{.sum = 3000.5, .min = 1, .max = 2, .median = 1.5, .mib_per_second = 0};
    CheckDescriptor skipped = check("skipped", CheckKind::Integration);
    skipped.ignore = true;
    bool succeeded = true;
    // Of the 7 results 4 count as failures: two plain ones, one with a message and one over its
    // time limit. The ignored check adds to tests and skipped but gets no testcase, leaving 6
    // entries. In alpha's output the CDATA end mark is cut in two between sections, since it would
    // close the section early, and the pair <? is cut likewise; the byte 0x1B becomes [U+001B].
    // The benchmark's time is its sum, 3000.5, as it stands.
    const std::string xml = document(
        {
            {check(CHECK, CheckKind::Integration), CheckOutcome::failed(), 21s + 500ms, assertion},
            {check("race::hook::delivers", CheckKind::Unit), CheckOutcome::ok(), 1500us, "hidden\n"},
            {check("alpha", CheckKind::Unit), CheckOutcome::failed_with_message("expected \"<x>\" & y\nz"), Duration(1),
             "a]]>b<?c\x1b[0m\n"},
            {skipped, CheckOutcome::ignored(), std::nullopt, ""},
            {check(" guide.md  -  example 2 ", CheckKind::Doc), CheckOutcome::failed(), std::nullopt, ""},
            {check("odd", CheckKind::Unknown), CheckOutcome::time_limit_exceeded(), 3s, "not written"},
            {check("bench::sort", CheckKind::Unit), CheckOutcome::measured(bench), std::nullopt, "not written"},
        },
        false, &succeeded);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(xml,
              std::string(DECLARATION) + suite_start(4, 7, 1) +
                  "<testcase classname=\"integration\" name=\"stream_and_hook_check_deliver_exactly_once\" "
                  "time=\"21.5\"><failure type=\"assert\"/><system-out><![CDATA[assertion `left == right` failed: the "
                  "message surfaced once]]>&#xA;<![CDATA[  left: 2]]>&#xA;<![CDATA[ right: 1]]>&#xA;<![CDATA[]]>"
                  "</system-out></testcase>"
                  "<testcase classname=\"race::hook\" name=\"delivers\" time=\"0.0015\"/>"
                  "<testcase classname=\"stream_hook_race\" name=\"alpha\" time=\"0.000000001\">"
                  "<failure message=\"expected &quot;&lt;x>&quot; &amp; y&#xA;z\" type=\"assert\"/>"
                  "<system-out><![CDATA[a]]]]><![CDATA[>b<]]><![CDATA[?c[U+001B][0m]]>&#xA;<![CDATA[]]></system-out>"
                  "</testcase>"
                  "<testcase classname=\"guide.md\" name=\"example 2\" time=\"0\"><failure type=\"assert\"/>"
                  "</testcase>"
                  "<testcase classname=\"unknown\" name=\"odd\" time=\"3\"><failure type=\"timeout\"/></testcase>"
                  "<testcase classname=\"benchmark::bench\" name=\"sort\" time=\"3000.5\" />" +
                  DOCUMENT_END);
    EXPECT_EQ(schema_errors(xml), "");
}

TEST(JunitReporter, CapturedOutputByOutcomeAndOption) {
    // A failure with output shows it without the option, a passed check needs both the option and
    // some output, and a time limit hides it even with the option. The ill-formed text is given
    // its length because the 0 byte in the middle would end a C string.
    const struct {
        const char* label;
        CheckOutcome outcome;
        std::string output;
        bool show_output;
        std::string entry;
    } cases[] = {
        {"ok, output hidden", CheckOutcome::ok(), "out", false,
         R"(<testcase classname="integration" name="c" time="0"/>)"},
        {"ok, nothing to show", CheckOutcome::ok(), "", true,
         R"(<testcase classname="integration" name="c" time="0"/>)"},
        {"ok, output shown", CheckOutcome::ok(), "out", true,
         R"(<testcase classname="integration" name="c" time="0"><system-out><![CDATA[out]]></system-out></testcase>)"},
        {"failed, no output", CheckOutcome::failed(), "", true,
         R"(<testcase classname="integration" name="c" time="0"><failure type="assert"/></testcase>)"},
        {"failed shows output without the option", CheckOutcome::failed(), "out", false,
         R"(<testcase classname="integration" name="c" time="0"><failure type="assert"/>)"
         R"(<system-out><![CDATA[out]]></system-out></testcase>)"},
        {"time limit hides output", CheckOutcome::time_limit_exceeded(), "out", true,
         R"(<testcase classname="integration" name="c" time="0"><failure type="timeout"/></testcase>)"},
        {"ill-formed output", CheckOutcome::failed(), std::string("\xFF\x00z", 3), false,
         "<testcase classname=\"integration\" name=\"c\" time=\"0\"><failure type=\"assert\"/>"
         "<system-out><![CDATA[\xEF\xBF\xBD[U+0000]z]]></system-out></testcase>"},
    };
    for (const auto& c : cases) {
        const std::string xml =
            document({{check("c", CheckKind::Integration), c.outcome, std::nullopt, c.output}}, c.show_output);
        // The table has only passes and failures; an ignored or measured row would need other
        // counts.
        const std::size_t failures = c.outcome.kind == CheckOutcome::Kind::Ok ? 0 : 1;
        EXPECT_EQ(xml, std::string(DECLARATION) + suite_start(failures, 1, 0) + c.entry + DOCUMENT_END) << c.label;
        EXPECT_EQ(schema_errors(xml), "") << c.label;
    }
}

TEST(JunitReporter, AttributesFromChecksAreEscaped) {
    // XML 1.0 allows 0x7F but not 0x01 or 0x1B, not even as character references, so those two are
    // spelled out in brackets. The newline is written as a reference because a parser would turn a
    // bare one in an attribute into a space. A > needs no escape here and stays.
    const std::string xml = document({{check("q\"uote & <lt>\nnext\x7f\x01\x1b", CheckKind::Integration),
                                       CheckOutcome::failed_with_message("m\x1b[31m\"&<\n"), std::nullopt, ""}},
                                     false);
    EXPECT_EQ(xml,
              std::string(DECLARATION) + suite_start(1, 1, 0) +
                  "<testcase classname=\"integration\" name=\"q&quot;uote &amp; &lt;lt>&#xA;next\x7f[U+0001][U+001B]\" "
                  "time=\"0\"><failure message=\"m[U+001B][31m&quot;&amp;&lt;&#xA;\" type=\"assert\"/></testcase>" +
                  DOCUMENT_END);
    EXPECT_EQ(schema_errors(xml), "");
}

TEST(JunitNames, ByKind) {
    // A unit name is cut at its last ::, counted from the left: a::::b has them at 1 and 3, so it
    // gives a:: and b. A doc name is cut only if a hyphen between spaces occurs once: a - b - c
    // has two and stays whole under doc, while in a - - b the first match uses up the space the
    // second would need. Trimming also takes wider spaces such as the no-break space C2 A0.
    const struct {
        std::string name;
        CheckKind kind;
        std::string classname;
        std::string test_name;
    } cases[] = {
        {"alpha", CheckKind::Unit, "some_program", "alpha"},  // the program's name
        {"a::b::c", CheckKind::Unit, "a::b", "c"},
        {"a::b", CheckKind::Unit, "a", "b"},
        {"::x", CheckKind::Unit, "", "x"},
        {"x::", CheckKind::Unit, "x", ""},
        {"a:::b", CheckKind::Unit, "a", ":b"},  // cut from the left, occurrences not overlapping
        {"a::::b", CheckKind::Unit, "a::", "b"},
        {"a::b", CheckKind::Integration, "integration", "a::b"},
        {"a::b", CheckKind::Unknown, "unknown", "a::b"},
        {"guide - example", CheckKind::Doc, "guide", "example"},
        {"\t guide.md\xC2\xA0 - \xE3\x80\x80"
         "example 1\xE3\x80\x80",
         CheckKind::Doc, "guide.md", "example 1"},
        {"a - b - c", CheckKind::Doc, "doc", "a - b - c"},
        {"no split", CheckKind::Doc, "doc", "no split"},
        {"a - - b", CheckKind::Doc, "a", "- b"},
    };
    for (const auto& c : cases) {
        const runner::JunitNames names = runner::junit_names(check(c.name, c.kind), "some_program");
        EXPECT_EQ(names.classname, c.classname) << c.name;
        EXPECT_EQ(names.name, c.test_name) << c.name;
    }
}

TEST(JunitReporter, HasNoListingForm) {
    Fixture f;
    const platform::Status results[] = {f.reporter->discovery_start(),
                                        f.reporter->check_discovered(check("c", CheckKind::Unit), "test"),
                                        f.reporter->discovery_finish(runner::DiscoveryState{})};
    for (const platform::Status& result : results) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, platform::ErrorKind::NotFound);
        EXPECT_EQ(result.error().describe(), "not yet implemented!");
    }
    EXPECT_EQ(f.text(), "");
}

TEST(JunitReporter, RecordsAreWrittenOnce) {
    Fixture f;
    runner::RunState state;
    state.total = 1;
    // run_start() is not called, so no declaration stands in front of the expected text.
    ASSERT_TRUE(f.reporter->check_result(check("c", CheckKind::Integration), CheckOutcome::ok(), 1s, "", state));
    ASSERT_TRUE(f.reporter->run_finish(state));
    // The first finish uses up the stored record, so the second suite is empty. It still reports
    // one test, as that number comes from the state.
    ASSERT_TRUE(f.reporter->run_finish(state));
    const std::string suite = suite_start(0, 1, 0);
    EXPECT_EQ(f.text(),
              suite + R"(<testcase classname="integration" name="c" time="1"/>)" + DOCUMENT_END + suite + DOCUMENT_END);
}

TEST(JunitReporter, MergedTimes) {
    Fixture f;
    // Written without a run around it: no declaration before it and no newline after it.
    ASSERT_TRUE(f.reporter->merged_times(12.5, 0.25));
    EXPECT_EQ(f.text(), R"(<report total_time="12.5" compilation_time="0.25"></report>)");
}

}  // namespace
