// What a number of runs proves about the probability p that one run breaks
// exactly-once: exact (Clopper-Pearson) bounds at 95 %.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stress {

inline constexpr double confidence = 0.95;

// The regularized incomplete beta function I_x(a, b), for a, b > 0 and x in [0, 1].
double regularized_incomplete_beta(double x, double a, double b);

struct ProbabilityBound {
    double estimate = 0;  // violations / runs
    double lower = 0;
    double upper = 1;
};

// With no violation, the one-sided upper bound: p < 1 - 0.05^(1/runs)
// (lower 0). With some, the two-sided 95 % interval around the estimate.
// Zero runs bound nothing: [0, 1].
ProbabilityBound violation_bound(std::uint64_t violations, std::uint64_t runs);

// The bound of `runs` judged runs, `contended` of them runs in which the
// claims met (a run that broke exactly-once among them): "0 violations in
// 200 runs (143 in which the claims met): p < 2.07 % (one-sided 95 % upper
// bound)", or "5 violations in 200 runs (143 in which the claims met): p =
// 3.50 %, two-sided 95 % interval ...", the bound over the runs in which they
// met; "the claims never met in 60 runs: nothing is proven about the race".
// Without `contended` (not recorded) the bound is over every judged run:
// "0 violations in 1,000 runs: p < 0.30 % (one-sided 95 % upper bound)".
// A sample stopped at its first violation (--fail-fast) has no interval of
// a fixed number of runs: "stopped at the first violation: 1 violation after
// 17 runs (runs to the first violation: 17)".
std::string bound_sentence(std::uint64_t violations, std::uint64_t runs,
                           std::optional<std::uint64_t> runs_to_first_violation = std::nullopt,
                           std::optional<std::uint64_t> contended = std::nullopt);

// The runs a bound is drawn over: those in which the claims met when that is
// recorded, else every judged run.
std::uint64_t bounded_runs(std::uint64_t runs, std::optional<std::uint64_t> contended);

// The kind of bound_sentence's bound, as the JSON summary names it:
// "none" (no run judged, or none in which the claims met), "stopped_at_first_violation",
// "one_sided", "two_sided"; `runs` as bounded_runs gives them.
std::string_view bound_kind(std::uint64_t violations, std::uint64_t runs, bool stopped_at_first_violation);

// A count with thousands separated by commas: 1234567 is "1,234,567".
std::string grouped(std::uint64_t count);

// A probability as a percentage with two decimals ("0.30 %"), or two
// significant digits below 0.1 % ("0.0030 %").
std::string percent_text(double probability);

}  // namespace stress
