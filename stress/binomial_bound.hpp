// What a number of runs proves about the probability p that one run breaks
// exactly-once: exact (Clopper-Pearson) bounds at 95 %.
#pragma once

#include <cstdint>
#include <string>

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

// "0 violations in 1,000 runs: p < 0.30 % at 95 %", or
// "5 violations in 200 runs: p = 2.50 %, 95 % interval 0.81 % to 5.74 %".
std::string bound_sentence(std::uint64_t violations, std::uint64_t runs);

// A count with thousands separated by commas: 1234567 is "1,234,567".
std::string grouped(std::uint64_t count);

// A probability as a percentage with two decimals ("0.30 %"), or two
// significant digits below 0.1 % ("0.0030 %").
std::string percent_text(double probability);

}  // namespace stress
