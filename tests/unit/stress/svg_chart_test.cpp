// The chart of runs by gap bucket.
#include "stress/report/svg_chart.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

TEST(SvgChart, OneStackedBarPartPerCountAndALegend) {
    // The four runs below land in three buckets: two classes at 0 ms, one at 60 and one at 30.
    // That gives 2 + 1 + 1 = 4 bar parts, the last term of the rectangle count.
    GapTally tally({0, 60});
    tally.add(0, RunClass::ViaStream);
    tally.add(0, RunClass::Duplicate);
    tally.add(60, RunClass::Lost);
    tally.add(30, RunClass::SetupFailure);  // drawn as "other"
    const std::string svg = svg_chart(tally);
    // Counts every place where the text occurs in the picture.
    const auto count = [&](std::string_view needle) {
        std::size_t found = 0;
        for (auto at = svg.find(needle); at != std::string::npos; at = svg.find(needle, at + 1)) ++found;
        return found;
    };
    EXPECT_TRUE(
        svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
    // Background, five legend swatches, four bar parts.
    EXPECT_EQ(count("<rect "), 1u + 5 + 4);
    // The angle brackets tie each label to the whole content of an element, so a longer text that
    // contains the same word is not counted.
    for (const char* label :
         {">via stream<", ">via hook-check<", ">duplicate<", ">lost<", ">other (not judged)<", ">runs<",
          ">gap between send and hook-check (ms)<", ">0-6<", ">55-60<", ">50 %<", ">100 %<"}) {
        EXPECT_EQ(count(label), 1u) << label;
    }
    // Count ticks at whole steps: 0, 1 and 2 runs.
    for (const char* tick : {">0<", ">1<", ">2<"}) EXPECT_EQ(count(tick), 1u) << tick;

    // A tally whose only run was not judged gives a notice in place of shares.
    GapTally unjudged({0, 60});
    unjudged.add(10, RunClass::ProductFailure);
    EXPECT_NE(svg_chart(unjudged).find("No run reached a verdict"), std::string::npos);
}

}  // namespace
}  // namespace stress
