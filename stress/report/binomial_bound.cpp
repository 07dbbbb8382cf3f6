/*
 * Turns a count of violations among runs into a bound on the probability of a violation, and puts
 * it into words. bound_sentence picks the sample through bounded_runs, takes the numbers from
 * violation_bound and formats them with grouped and percent_text. violation_bound has a closed
 * form for zero violations; otherwise it bisects regularized_incomplete_beta, which evaluates a
 * continued fraction.
 */
#include "stress/report/binomial_bound.hpp"

#include <charconv>
#include <cmath>

namespace stress {

namespace {

// The continued fraction of I_x(a, b) (modified Lentz), which converges
// quickly for x < (a + 1) / (a + b + 2).
double beta_continued_fraction(double x, double a, double b) {
    // Stands in for a denominator that comes out near zero, so that the divisions below stay
    // finite.
    constexpr double tiny = 1e-300;
    constexpr double epsilon = 1e-15;
    double c = 1;
    double d = 1 - (a + b) * x / (a + 1);
    if (std::fabs(d) < tiny) d = tiny;
    d = 1 / d;
    double result = d;
    for (int m = 1; m <= 10000; ++m) {
        const double m2 = 2.0 * m;
        // The even step, then the odd step, of the fraction.
        for (const double numerator :
             {m * (b - m) * x / ((a + m2 - 1) * (a + m2)), -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1))}) {
            d = 1 + numerator * d;
            if (std::fabs(d) < tiny) d = tiny;
            c = 1 + numerator / c;
            if (std::fabs(c) < tiny) c = tiny;
            d = 1 / d;
            result *= d * c;
        }
        // The last factor no longer changes the product; the limit of 10000 rounds ends the loop
        // if this is never reached.
        if (std::fabs(d * c - 1) < epsilon) break;
    }
    return result;
}

// The p in [0, 1] where the increasing function `f` reaches `target`.
template <class Function>
double solve_increasing(Function f, double target) {
    double low = 0, high = 1;
    // Doubles just below 1 lie about 1.1e-16 apart, so near 1 the width may never pass this test
    // and the step limit ends the loop.
    for (int step = 0; step < 200 && high - low > 1e-16; ++step) {
        const double middle = (low + high) / 2;
        (f(middle) < target ? low : high) = middle;
    }
    return (low + high) / 2;
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string runs_phrase(std::uint64_t violations, std::uint64_t runs) {
    return grouped(violations) + (violations == 1 ? " violation in " : " violations in ") + grouped(runs) +
           (runs == 1 ? " run" : " runs");
}

}  // namespace

// The front factor is built from logarithms because the gamma values themselves would overflow for
// large counts. Where the fraction would converge slowly, the symmetry I_x(a, b) = 1 - I_(1-x)(b,
// a) moves x to the quick side.
double regularized_incomplete_beta(double x, double a, double b) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    const double front =
        std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1) / (a + b + 2)) return front * beta_continued_fraction(x, a, b) / a;
    return 1 - front * beta_continued_fraction(1 - x, b, a) / b;
}

ProbabilityBound violation_bound(std::uint64_t violations, std::uint64_t runs) {
    if (runs == 0) return {};
    const double n = static_cast<double>(runs);
    const double x = static_cast<double>(violations);
    const double alpha = 1 - confidence;
    // Solves (1 - p)^n = alpha for p, with all of alpha on one side; expm1 keeps the digits of a
    // small p when n is large. With alpha 0.05 and n = 100, p is about 0.0295.
    if (violations == 0) return {0, 0, -std::expm1(std::log(alpha) / n)};
    ProbabilityBound bound{x / n, 0, 1};
    // The lower end is the alpha/2 quantile of Beta(x, n - x + 1), the upper
    // the 1 - alpha/2 quantile of Beta(x + 1, n - x).
    bound.lower = solve_increasing([&](double p) { return regularized_incomplete_beta(p, x, n - x + 1); }, alpha / 2);
    // When every run is a violation, n - x is 0 and the Beta distribution is undefined, so the
    // upper end stays 1.
    if (violations < runs) {
        bound.upper =
            solve_increasing([&](double p) { return regularized_incomplete_beta(p, x + 1, n - x); }, 1 - alpha / 2);
    }
    return bound;
}

std::string bound_sentence(std::uint64_t violations, std::uint64_t runs,
                           std::optional<std::uint64_t> runs_to_first_violation,
                           std::optional<std::uint64_t> contended) {
    if (runs == 0) return "no run reached a verdict: nothing is proven";
    // Here the outcome decided the number of runs, so the sentence gives counts and no interval,
    // which would assume a fixed number.
    if (runs_to_first_violation && violations > 0) {
        return "stopped at the first violation: " + grouped(violations) +
               (violations == 1 ? " violation after " : " violations after ") + grouped(runs) +
               (runs == 1 ? " run" : " runs") + " (runs to the first violation: " + grouped(*runs_to_first_violation) +
               ")";
    }
    // An empty optional does not equal 0, so a campaign without this count goes on, with all its
    // runs as the sample.
    if (contended == 0) {
        return "the claims never met in " + grouped(runs) + (runs == 1 ? " run" : " runs") +
               ": nothing is proven about the race";
    }
    const std::uint64_t sample = bounded_runs(runs, contended);
    const std::string counted =
        runs_phrase(violations, runs) + (contended ? " (" + grouped(*contended) + " in which the claims met)" : "");
    // Violations must not exceed the sample. A contended count made with claims_met keeps to this,
    // since that returns true for each violation.
    const ProbabilityBound bound = violation_bound(violations, sample);
    if (violations == 0) return counted + ": p < " + percent_text(bound.upper) + " (one-sided 95 % upper bound)";
    return counted + ": p = " + percent_text(bound.estimate) + ", two-sided 95 % interval " +
           percent_text(bound.lower) + " to " + percent_text(bound.upper);
}

std::uint64_t bounded_runs(std::uint64_t runs, std::optional<std::uint64_t> contended) {
    return contended.value_or(runs);
}

std::string_view bound_kind(std::uint64_t violations, std::uint64_t runs, bool stopped_at_first_violation) {
    if (runs == 0) return "none";
    if (stopped_at_first_violation && violations > 0) return "stopped_at_first_violation";
    return violations == 0 ? "one_sided" : "two_sided";
}

std::string grouped(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // The index is signed so that short numbers end the loop instead of wrapping. For 1234567
    // commas go in at 4 and then 1, giving 1,234,567; for 123 the index starts at 0 and nothing is
    // inserted.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}

std::string percent_text(double probability) {
    const double percent = probability * 100;
    if (percent == 0 || percent >= 0.1) return fixed(percent, 2) + " %";
    // Two significant digits: one more decimal for each power of ten below 0.1.
    const int decimals = 1 - static_cast<int>(std::floor(std::log10(percent)));
    return fixed(percent, decimals) + " %";
}

}  // namespace stress
