// The gap sequence, the classification, the tally by gap bucket and the bound.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "stress/plan/gap_sequence.hpp"
#include "stress/records/types/classification.hpp"
#include "stress/report/binomial_bound.hpp"
#include "stress/report/gap_tally.hpp"

namespace stress {
namespace {

// Each gap is asked for by its run number, with no generator carried from call to call, so a
// single run's gap can be had without computing those before it.
std::vector<long long> gaps(std::uint64_t seed, GapRange range, int count) {
    std::vector<long long> sequence;
    for (int i = 0; i < count; ++i) sequence.push_back(gap_for_run(seed, static_cast<std::uint64_t>(i), range).count());
    return sequence;
}

TEST(GapSequence, SameSeedSameGapsOtherSeedOtherGaps) {
    EXPECT_EQ(gaps(7, {0, 60}, 50), gaps(7, {0, 60}, 50));
    // With 61 possible gaps, fifty agreeing by chance under two seeds is out of the question.
    EXPECT_NE(gaps(7, {0, 60}, 50), gaps(8, {0, 60}, 50));
}

TEST(GapSequence, FixedValuesForAKnownSeed) {
    // Pinned (computed apart from this code) so that a seed printed on one
    // machine replays the same gaps on another.
    EXPECT_EQ(gaps(1, {0, 60}, 6), (std::vector<long long>{2, 51, 52, 40, 1, 48}));
    // Changing how seed and index are mixed, or how the result is mapped onto the range, breaks
    // these values and with them the replay of seeds already printed.
    EXPECT_EQ(gaps(12345, {0, 1000}, 4), (std::vector<long long>{199, 498, 19, 673}));
}

TEST(GapSequence, StaysInRangeAndReachesBothEnds) {
    const auto sequence = gaps(99, {3, 7}, 500);
    const std::set<long long> seen(sequence.begin(), sequence.end());
    // Comparing the whole set checks two things at once: nothing falls outside 3 to 7, and both
    // inclusive ends are drawn. 500 draws over five values make a missed one all but impossible.
    EXPECT_EQ(seen, (std::set<long long>{3, 4, 5, 6, 7}));
    // A range of one value is legal and has nothing to draw.
    EXPECT_EQ(gaps(5, {4, 4}, 3), (std::vector<long long>{4, 4, 4}));
}

// A run that went through all its stages with both programs exiting 0. With these held fixed, the
// class follows from how often the body stands in the two outputs; the failing cases start here
// and spoil one part.
race_check::RaceObservation done(std::string stream, std::string hook) {
    race_check::RaceObservation observation;
    observation.stage = race_check::RaceStage::Done;
    observation.body = "RACE_TOKEN_b";
    observation.send_exit_code = 0;
    observation.hook_exit_code = 0;
    observation.stream_output = std::move(stream);
    observation.hook_output = std::move(hook);
    return observation;
}

TEST(Classification, EachKindOfRun) {
    auto send_failed = done("", "");
    send_failed.stage = race_check::RaceStage::Send;
    send_failed.send_exit_code = 1;
    // A run that ended at send has no hook-check exit code at all, which is different from a code
    // of 0.
    send_failed.hook_exit_code.reset();
    auto hook_failed = done("", "");
    hook_failed.stage = race_check::RaceStage::HookCheck;
    hook_failed.hook_exit_code = 3;
    auto setup = race_check::RaceObservation{};
    setup.stage = race_check::RaceStage::Session;
    // Both outputs carry the body, so this would be a duplicate if the outputs were looked at
    // first. The bound has to be tested before them, because a run cut short proves nothing either
    // way.
    auto bounded = done("RACE_TOKEN_b\n", "RACE_TOKEN_b\n");
    bounded.bound_hit = true;

    const struct {
        const char* name;
        race_check::RaceObservation observation;
        bool raised;
        RunClass expected;
    } cases[] = {
        {"stream once", done("x\nRACE_TOKEN_b\n", ""), false, RunClass::ViaStream},
        {"hook once", done("", "RACE_TOKEN_b\n"), false, RunClass::ViaHookCheck},
        {"both", done("RACE_TOKEN_b\n", "RACE_TOKEN_b\n"), false, RunClass::Duplicate},
        {"twice on the stream", done("RACE_TOKEN_b\nRACE_TOKEN_b\n", ""), false, RunClass::Duplicate},
        {"neither", done("RACE_TOKEN_other\n", ""), false, RunClass::Lost},
        {"info.json failure", setup, true, RunClass::SetupFailure},
        {"send exit 1", send_failed, false, RunClass::ProductFailure},
        {"hook-check exit 3", hook_failed, false, RunClass::ProductFailure},
        {"bound hit, whatever the outputs", bounded, false, RunClass::BoundHit},
    };
    // The "neither" row shows that another token on the stream does not count as this run's body.
    // The raised flag is true only for the setup row, whose observation holds no outputs.
    for (const auto& c : cases) EXPECT_EQ(classify(c.observation, c.raised), c.expected) << c.name;
}

TEST(Classification, NamesRoundTripAndOnlyDuplicateAndLostViolate) {
    std::set<std::string_view> names;
    for (const RunClass run_class : all_run_classes) {
        // A set drops repeats, so its size equals run_class_count below only if no two classes
        // share a name. A shared name would also make the way back from name to class ambiguous.
        names.insert(class_name(run_class));
        EXPECT_EQ(class_from_name(class_name(run_class)), run_class);
        EXPECT_EQ(is_violation(run_class), run_class == RunClass::Duplicate || run_class == RunClass::Lost);
    }
    EXPECT_EQ(names.size(), run_class_count);
    // An unknown name gives an empty result, not some default class.
    EXPECT_FALSE(class_from_name("nonsense"));
}

TEST(GapTally, TenEvenBucketsOverTheDefaultRange) {
    // The range 0 to 60 holds 61 gaps, one more than ten buckets of six; the first bucket takes
    // the extra one and covers seven, 0 to 6.
    const GapTally tally({0, 60});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bounds;
    for (const auto& bucket : tally.buckets()) bounds.emplace_back(bucket.first_ms, bucket.last_ms);
    EXPECT_EQ(bounds,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                  {0, 6}, {7, 12}, {13, 18}, {19, 24}, {25, 30}, {31, 36}, {37, 42}, {43, 48}, {49, 54}, {55, 60}}));
    for (std::uint32_t gap = 0; gap <= 60; ++gap) {
        // bucket_of and the printed bounds must agree at the edges too: gap 6 belongs to the first
        // bucket and gap 7 to the second.
        const auto& bucket = tally.buckets()[tally.bucket_of(gap)];
        EXPECT_TRUE(bucket.first_ms <= gap && gap <= bucket.last_ms) << gap;
    }
}

TEST(GapTally, NarrowRangesGetOneBucketPerGap) {
    // A range with fewer than ten gaps gets fewer buckets, so none is empty by construction: 0 to
    // 3 gives four. A bucket of one gap is labelled with that number alone, not as "5-5".
    EXPECT_EQ(GapTally({5, 5}).buckets().size(), 1u);
    EXPECT_EQ(bucket_label(GapTally({5, 5}).buckets()[0]), "5");
    EXPECT_EQ(GapTally({0, 3}).buckets().size(), 4u);
    EXPECT_EQ(bucket_label(GapTally({0, 60}).buckets()[1]), "7-12");
}

TEST(GapTally, CountsMergeBucketByBucketOnlyOverTheSameRange) {
    GapTally first({0, 60}), second({0, 60});
    // Gaps 0 and 3 share the first bucket, 0 to 6, and gaps 59 and 60 the last, 55 to 60. Each
    // tally puts one run in each, so the merge must add up to two and two.
    first.add(0, RunClass::ViaStream);
    first.add(60, RunClass::Duplicate);
    second.add(3, RunClass::Lost);
    second.add(59, RunClass::SetupFailure);
    ASSERT_TRUE(first.merge(second));
    EXPECT_EQ(first.buckets()[0].counts.total(), 2u);
    EXPECT_EQ(first.buckets()[9].counts.total(), 2u);
    const ClassCounts totals = first.totals();
    EXPECT_EQ(totals.total(), 4u);
    // The duplicate and the lost run are the two violations; the setup failure is in the total but
    // is not one of them.
    EXPECT_EQ(totals.violations(), 2u);
    EXPECT_EQ(totals.other(), 1u);
    // Buckets of different ranges do not line up, so the merge is refused by its return value, and
    // the tally must be left as it was.
    EXPECT_FALSE(first.merge(GapTally({0, 50})));
    EXPECT_EQ(first.totals(), totals);
}

TEST(Bound, IncompleteBetaAgainstClosedForms) {
    // I_x(1, b) = 1 - (1 - x)^b and I_x(a, 1) = x^a.
    for (const double x : {0.001, 0.2, 0.5, 0.9}) {
        EXPECT_NEAR(regularized_incomplete_beta(x, 1, 7), 1 - std::pow(1 - x, 7), 1e-12) << x;
        EXPECT_NEAR(regularized_incomplete_beta(x, 5, 1), std::pow(x, 5), 1e-12) << x;
    }
    // Reflection, I_x(a, b) + I_(1-x)(b, a) = 1, covers parameters that are both above 1, which
    // the closed forms do not reach.
    EXPECT_NEAR(regularized_incomplete_beta(0.3, 4, 4) + regularized_incomplete_beta(0.7, 4, 4), 1, 1e-12);
}

TEST(Bound, KnownValues) {
    // Reference values from the binomial sums, solved by bisection outside this code.
    const auto none = violation_bound(0, 1000);
    EXPECT_EQ(none.lower, 0);
    // With no violation the upper bound has a closed form: (1 - p)^1000 = 0.05 gives p = 1 -
    // 0.05^(1/1000), about 0.00299. The whole 5 % lies on one side.
    EXPECT_NEAR(none.upper, 0.0029912495450953314, 1e-12);
    const auto five = violation_bound(5, 200);
    EXPECT_DOUBLE_EQ(five.estimate, 0.025);
    // Once there are violations, each side of the interval gets 2.5 %, not 5 %.
    EXPECT_NEAR(five.lower, 0.008166166190842481, 1e-9);
    EXPECT_NEAR(five.upper, 0.05737435112684591, 1e-9);
    const auto all = violation_bound(3, 3);
    EXPECT_EQ(all.upper, 1);
    // When every run is a violation the lower end solves p^3 = 0.025, about 0.29.
    EXPECT_NEAR(all.lower, std::pow(0.025, 1.0 / 3), 1e-9);
    const auto nothing = violation_bound(0, 0);
    // No runs means no knowledge: the full interval from 0 to 1, and no division by zero.
    EXPECT_EQ(nothing.lower, 0);
    EXPECT_EQ(nothing.upper, 1);
}

TEST(Bound, Sentences) {
    const struct {
        std::uint64_t violations, runs;
        const char* sentence;
    } cases[] = {
        {0, 1000, "0 violations in 1,000 runs: p < 0.30 % (one-sided 95 % upper bound)"},
        {5, 200, "5 violations in 200 runs: p = 2.50 %, two-sided 95 % interval 0.82 % to 5.74 %"},
        {1, 1, "1 violation in 1 run: p = 100.00 %, two-sided 95 % interval 2.50 % to 100.00 %"},
        {0, 1000000, "0 violations in 1,000,000 runs: p < 0.00030 % (one-sided 95 % upper bound)"},
        {0, 0, "no run reached a verdict: nothing is proven"},
    };
    // The number of decimals grows for tiny bounds: at a million runs two decimals would print
    // 0.00 %, so the text keeps two significant digits, 0.00030 %. One violation and one run are
    // written in the singular.
    for (const auto& c : cases) EXPECT_EQ(bound_sentence(c.violations, c.runs), c.sentence);
}

TEST(Bound, SentencesOverTheRunsInWhichTheClaimsMet) {
    const struct {
        std::uint64_t violations, runs, contended;
        const char* sentence;
    } cases[] = {
        {0, 200, 143,
         "0 violations in 200 runs (143 in which the claims met): p < 2.07 % (one-sided 95 % upper bound)"},
        {5, 200, 100,
         "5 violations in 200 runs (100 in which the claims met): p = 5.00 %, two-sided 95 % interval 1.64 % to 11.28 "
         "%"},
        {0, 60, 0, "the claims never met in 60 runs: nothing is proven about the race"},
        {0, 1, 0, "the claims never met in 1 run: nothing is proven about the race"},
        {0, 0, 0, "no run reached a verdict: nothing is proven"},
    };
    for (const auto& c : cases) {
        // Only runs in which the claims met count towards the rate: 5 violations over 100 such
        // runs give 5.00 %, where all 200 would give 2.50 %. The third argument is empty because
        // these campaigns did not stop at a violation.
        EXPECT_EQ(bound_sentence(c.violations, c.runs, std::nullopt, c.contended), c.sentence);
        // The kind must match the sentence: "none" covers both having no judged run and having
        // runs whose claims never met, since either leaves zero runs to bound.
        EXPECT_EQ(bound_kind(c.violations, bounded_runs(c.runs, c.contended), false), c.runs == 0 || c.contended == 0
                                                                                          ? "none"
                                                                                      : c.violations ? "two_sided"
                                                                                                     : "one_sided");
    }
    // A campaign that stops at its first violation gets a count and no interval: the binomial
    // interval assumes that the number of runs was fixed beforehand.
    EXPECT_EQ(bound_sentence(1, 17, 17, 1),
              "stopped at the first violation: 1 violation after 17 runs (runs to the first violation: 17)");
}

TEST(Bound, GroupedCounts) {
    EXPECT_EQ(grouped(0), "0");
    EXPECT_EQ(grouped(999), "999");
    // The first separator comes with the fourth digit, so 999 and 1000 are the boundary.
    EXPECT_EQ(grouped(1000), "1,000");
    EXPECT_EQ(grouped(1234567), "1,234,567");
}

}  // namespace
}  // namespace stress
