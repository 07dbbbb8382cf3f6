// The bound on each product child run, as the environment sets it.
#pragma once

#include <chrono>

namespace race_check {

// The variable that sets the bound on each child run, in whole seconds.
inline constexpr const char* child_timeout_variable = "CHECK_CHILD_TIMEOUT";

// The child bound from the variable (the default when it is absent); fails
// the check, naming the variable, when it is not a whole number of seconds
// of at least 1.
std::chrono::seconds child_bound_from_environment();

}  // namespace race_check
