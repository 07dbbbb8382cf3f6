/*
 * Accumulates digits from left to right and stops at the first failure, so an overflow is reported
 * even if a bad character follows.
 */
#include "runner/text/integer.hpp"

namespace runner {

ParsedInteger parse_unsigned(std::string_view text) {
    if (text.empty()) return {std::nullopt, "cannot parse integer from empty string"};
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return {std::nullopt, "invalid digit found in string"};
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return {std::nullopt, "invalid digit found in string"};
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently: at
        // 1844674407370955161 a next digit 5 fits, 6 does not.
        if (value > (UINT64_MAX - digit) / 10) return {std::nullopt, "number too large to fit in target type"};
        value = value * 10 + digit;
    }
    return {value, {}};
}

}  // namespace runner
