/*
 * Reads the time limit for product children from the environment and refuses a bad value instead
 * of falling back to the default.
 */
#include "race_check/child_bound.hpp"

#include <string>

#include "platform/environment.hpp"
#include "product/contract.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/integer.hpp"

namespace race_check {

std::chrono::seconds child_bound_from_environment() {
    const auto value = platform::get_environment(child_timeout_variable);
    if (!value) return product::default_child_bound;
    // Whole seconds, at least 1; at most a million, so the deadline cannot overflow.
    const auto seconds = runner::parse_unsigned(*value).value.value_or(0);
    // Text that did not parse has become 0 above, so it fails here with the same message as "0".
    if (seconds < 1 || seconds > 1000000) {
        runner::raise_failure(std::string(child_timeout_variable) +
                              " must be a whole number of seconds from 1 to 1000000, not \"" + *value + "\"");
    }
    return std::chrono::seconds(seconds);
}

}  // namespace race_check
