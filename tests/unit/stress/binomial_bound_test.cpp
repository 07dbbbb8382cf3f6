// The bound on the violation rate: the incomplete beta under it, its values and its sentences.
#include "stress/report/binomial_bound.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace stress {
namespace {

// With one parameter equal to 1 the function reduces to a plain power, which gives an independent
// check: at x = 0.5, I(1, 7) is 1 - 0.5^7 = 0.9921875 and I(5, 1) is 0.5^5 = 0.03125.
TEST(Bound, IncompleteBetaAgainstClosedForms) {
    // I_x(1, b) = 1 - (1 - x)^b and I_x(a, 1) = x^a.
    for (const double x : {0.001, 0.2, 0.5, 0.9}) {
        EXPECT_NEAR(regularized_incomplete_beta(x, 1, 7), 1 - std::pow(1 - x, 7), 1e-12) << x;
        EXPECT_NEAR(regularized_incomplete_beta(x, 5, 1), std::pow(x, 5), 1e-12) << x;
    }
    // With equal parameters the values at 0.3 and 0.7 mirror each other and must sum to 1.
    EXPECT_NEAR(regularized_incomplete_beta(0.3, 4, 4) + regularized_incomplete_beta(0.7, 4, 4), 1, 1e-12);
}

TEST(Bound, KnownValues) {
    // Reference values from the binomial sums, solved by bisection outside this code.
    const auto none = violation_bound(0, 1000);
    EXPECT_EQ(none.lower, 0);
    // One-sided: the p at which 1,000 runs without a violation still have a 5 % chance, 1 -
    // 0.05^(1/1000).
    EXPECT_NEAR(none.upper, 0.0029912495450953314, 1e-12);
    const auto five = violation_bound(5, 200);
    EXPECT_DOUBLE_EQ(five.estimate, 0.025);
    // Two-sided, with 2.5 % in each tail, so the interval is not symmetric about 0.025.
    EXPECT_NEAR(five.lower, 0.008166166190842481, 1e-9);
    EXPECT_NEAR(five.upper, 0.05737435112684591, 1e-9);
    const auto all = violation_bound(3, 3);
    EXPECT_EQ(all.upper, 1);
    // Three violations in three runs have probability p^3; setting that to 0.025 gives the lower
    // end.
    EXPECT_NEAR(all.lower, std::pow(0.025, 1.0 / 3), 1e-9);
    const auto nothing = violation_bound(0, 0);
    // Zero runs must not divide by zero; they rule out no rate at all.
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
    // The zero-violation rows speak of a one-sided bound and the others of an interval, so the
    // wording tells the reader which confidence rule was used.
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
        // The contended count is the divisor: none in 143 runs bounds p at 1 - 0.05^(1/143), about
        // 2.07 %, weaker than 200 runs would give.
        EXPECT_EQ(bound_sentence(c.violations, c.runs, std::nullopt, c.contended), c.sentence);
        // bounded_runs picks the same divisor for the kind, and a divisor of zero gives "none"
        // whatever the reason for it.
        EXPECT_EQ(bound_kind(c.violations, bounded_runs(c.runs, c.contended), false), c.runs == 0 || c.contended == 0
                                                                                          ? "none"
                                                                                      : c.violations ? "two_sided"
                                                                                                     : "one_sided");
    }
    // The third argument, runs to the first violation, switches to a sentence without a rate.
    EXPECT_EQ(bound_sentence(1, 17, 17, 1),
              "stopped at the first violation: 1 violation after 17 runs (runs to the first violation: 17)");
}

TEST(Bound, GroupedCounts) {
    EXPECT_EQ(grouped(0), "0");
    EXPECT_EQ(grouped(999), "999");
    EXPECT_EQ(grouped(1000), "1,000");
    // Two separators show that the grouping repeats and is not applied just once.
    EXPECT_EQ(grouped(1234567), "1,234,567");
}

}  // namespace
}  // namespace stress
