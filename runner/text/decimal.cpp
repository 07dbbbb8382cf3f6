/*
 * Writes floating values and durations as plain decimal text without an exponent. plain_decimal
 * takes the shortest scientific form from std::to_chars, strips it to sign, digits and exponent,
 * and places the point anew; seconds_decimal reduces a duration to a double and passes it on.
 */
#include "runner/text/decimal.hpp"

#include <charconv>
#include <string_view>

namespace runner {

std::string plain_decimal(double value) {
    // The scientific form always has one digit before the point and an
    // exponent, which makes moving the point a single, uniform step.
    char buffer[32];
    // The longest result, such as one ending in e-308, has 24 characters and fits the buffer.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    if (e == std::string_view::npos) return std::string(text);  // inf, nan

    std::string out;
    std::string_view mantissa = text.substr(0, e);
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa)
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exponent_text = text.substr(e + 1);
    // std::from_chars accepts a leading "-" but not a "+".
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // Number of digits before the decimal point.
    const long point = 1L + exponent;
    // 0.0015 arrives as digits 15 with point -2 and becomes "0." "00" "15"; 1500 has point 4 and
    // gains two zeros; 12.5 has point 2 and is split after "12".
    const long count = static_cast<long>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

std::string seconds_decimal(std::chrono::nanoseconds duration) {
    // Truncates toward zero, so both parts share a sign: -1.5 s splits into -1 and -500000000.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto nanos = (duration - whole).count();
    return plain_decimal(static_cast<double>(whole.count()) + static_cast<double>(nanos) / 1e9);
}

}  // namespace runner
