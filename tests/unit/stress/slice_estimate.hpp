// A slice estimate for the aligned strategy's tests: centred at `center`
// with steps of `step`, inside the usual floor and ceiling.
#pragma once

#include <cstdint>

#include "stress/plan/alignment.hpp"

namespace stress {

inline SliceEstimate slice_estimate(std::int64_t center, std::int64_t step) {
    SliceEstimate e;
    e.center = center;
    e.step = step;
    e.floor = 10;
    e.ceiling = 4'000;
    e.expected_send = 3'000;
    return e;
}

}  // namespace stress
