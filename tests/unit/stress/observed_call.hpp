// A traced call as the call-hold tests write one: the first call of its
// identity, made `at_us` into the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "race_check/types/call_trace.hpp"

namespace stress {

inline race_check::ObservedCall observed_call(std::int64_t at_us, const std::string& identity, std::uint64_t flags = 0,
                                              bool held = false) {
    race_check::ObservedCall observed;
    observed.at = std::chrono::microseconds(at_us);
    observed.ref = race_check::CallRef{identity, 1};
    observed.flags = flags;
    observed.held = held;
    return observed;
}

}  // namespace stress
