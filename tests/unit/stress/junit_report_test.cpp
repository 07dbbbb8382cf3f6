// The JUnit report: passed, failed or skipped by the verdict, the product's path as text.
#include "stress/report/junit_report.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "stress/records/types/campaign.hpp"
#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

// Makes a report for each list of run classes and checks the JUnit XML built from it. Judged runs
// without a violation pass, a violation fails, and a list with no judged run is skipped, since it
// shows nothing either way. The report always counts as one test, however many runs it holds, so a
// skipped campaign still appears in the suite's totals.
TEST(JunitReport, PassedFailedOrSkippedByTheVerdict) {
    const Campaign campaign{"c1",           42, "uniform", "stress", "/opt/q]]>uarn <x>", "2026-12-16T13:15:00Z",
                            GapRange{0, 60}};
    const struct {
        std::vector<RunClass> runs;
        const char* suite;    // the testsuite element's counts
        std::size_t cases;    // testcase elements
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
            // Judged runs are added as ones in which the claims met, which is why the failure
            // message counts 2 of 2 as met and gives 1 / 2 = 50.00 %. The other kinds have no such
            // state and go in as bare classes.
            if (is_judged(run_class)) {
                report.summary.tally.add(2, met_run(run_class));
            } else {
                report.summary.tally.add(2, run_class);
            }
            if (is_violation(run_class)) report.first_violations.push_back({duplicate_run(), campaign, "", "r.json"});
        }
        // JUnit gives times in seconds, so 1,500 ms must appear as 1.5.
        const std::string xml = junit_report(report, std::chrono::milliseconds(1500));
        SCOPED_TRACE(xml);
        EXPECT_TRUE(
            xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites><testsuite name=\"test\""));
        EXPECT_EQ(count_of(xml, c.suite), 1u);
        EXPECT_EQ(count_of(xml,
                           "<testcase classname=\"stream_hook_race_stress\" "
                           "name=\"stream_and_hook_check_deliver_exactly_once\" time=\"1.5\">"),
                  c.cases);
        // An empty string means no failure element, so looking at its first character is enough to
        // tell.
        EXPECT_EQ(count_of(xml, "<failure"), *c.failure ? 1u : 0u);
        if (*c.failure) {
            EXPECT_EQ(count_of(xml, c.failure), 1u);
            // The product's path, with characters that would end the CDATA, comes through as text.
            EXPECT_EQ(count_of(xml, "replay: stream_hook_race_stress --replay " + shell_quoted(absolute_of("r.json")) +
                                        " --index 17"),
                      1u);
            // The sequence ]]> ends a CDATA section wherever it stands, so the path must not
            // appear unbroken; otherwise the rest of it would be read as markup.
            EXPECT_EQ(count_of(xml, "q]]>uarn"), 0u);
        }
        EXPECT_TRUE(xml.ends_with("<system-out/><system-err/></testsuite></testsuites>\n"));
    }
}

}  // namespace
}  // namespace stress
