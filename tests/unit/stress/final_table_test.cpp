// The final table: its buckets, totals, other kinds and the bound under them.
#include "stress/report/final_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "stress/report/campaign_report.hpp"
#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

// Compares the printed table with exact text, then checks the closing line in the forms it takes:
// an interval when violations were found, an upper bound when none were, a plain statement when
// the claims never met, and a count of runs after a stop at the first violation. The rates rest on
// the runs in which the claims met, as far as the records tell.
TEST(FinalTable, BucketsTotalsOtherKindsAndTheBound) {
    // The one setup failure counts in its bucket's runs and in the total of 1,203, but not among
    // the 1,202 judged runs. The rate divides by the runs in which the claims met: 2 / 602 = 0.33
    // %.
    EXPECT_EQ(final_table(sample_tally()),
              "gap ms   runs  via stream  via hook-check  duplicate  lost  other  claims met\n"
              "0-6       142          93              47          1     1      0          72\n"
              "7-12      120          80              40          0     0      0          60\n"
              "13-18     120          80              40          0     0      0          60\n"
              "19-24     120          80              40          0     0      0          60\n"
              "25-30     120          80              40          0     0      0          60\n"
              "31-36     120          80              40          0     0      0          60\n"
              "37-42     119          79              39          0     0      1          59\n"
              "43-48     114          76              38          0     0      0          57\n"
              "49-54     114          76              38          0     0      0          57\n"
              "55-60     114          76              38          0     0      0          57\n"
              "-----------------------------------------------------------------------------\n"
              "total   1,203         800             400          1     1      1         602\n"
              "other: 1 setup failure, 0 product failures, 0 bound hits (not judged)\n"
              "2 violations in 1,202 runs (602 in which the claims met): p = 0.33 %, two-sided 95 % interval 0.040 % "
              "to 1.19 %\n");
}

TEST(FinalTable, NoViolationGivesTheUpperBoundOverTheRunsInWhichTheClaimsMet) {
    // The search starts before the table's final newline, so it finds the one that ends the line
    // above. In a text of a single line, npos + 1 wraps to 0 and the whole text is returned.
    const auto last_line = [](const std::string& table) {
        return table.substr(table.rfind('\n', table.size() - 2) + 1);
    };
    GapTally tally({0, 60});
    // The claims meet in the first 143 of 1,000 runs. The bound is 1 - 0.05^(1/143) = 2.07 %; over
    // all 1,000 runs it would be 0.30 %, a stronger claim than these runs support.
    for (int i = 0; i < 1000; ++i) tally.add(30, one_run(RunClass::ViaStream, i < 143));
    const std::string table = final_table(tally);
    EXPECT_EQ(last_line(table),
              "0 violations in 1,000 runs (143 in which the claims met): p < 2.07 % (one-sided 95 % upper bound)\n");
    EXPECT_EQ(table.find("other:"), std::string::npos);

    GapTally never_met({0, 60});
    for (int i = 0; i < 60; ++i) never_met.add(30, RunClass::ViaStream);
    EXPECT_EQ(last_line(final_table(never_met)), "the claims never met in 60 runs: nothing is proven about the race\n");

    // A record that does not say in which runs the claims met: no such column, and the bound says over what it is.
    TableRows unknown = table_rows(tally);
    // Without the count of met runs the bound falls back to all 1,000 runs, hence 0.30 %, and the
    // line has to say so.
    unknown.contention_known = false;
    const std::string old_table = final_table(unknown);
    EXPECT_EQ(old_table.find("claims met  "), std::string::npos) << old_table;
    EXPECT_EQ(last_line(old_table),
              "0 violations in 1,000 runs: p < 0.30 % (one-sided 95 % upper bound); the records do not say in how "
              "many of these runs the claims met\n");
}

TEST(FinalTable, AStopAtTheFirstViolationGivesRunsToItInsteadOfAnInterval) {
    GapTally tally({0, 60});
    for (int i = 0; i < 16; ++i) tally.add(30, RunClass::ViaStream);
    tally.add(3, RunClass::Duplicate);
    // The second argument is the run at which the campaign stopped: 16 clean runs and then the
    // duplicate make 17.
    const std::string table = final_table(tally, 17);
    EXPECT_TRUE(table.ends_with(
        "stopped at the first violation: 1 violation after 17 runs (runs to the first violation: 17)\n"))
        << table;
}

}  // namespace
}  // namespace stress
