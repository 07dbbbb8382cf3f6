/*
 * Expands a parameterized capability string by interpreting it as a small stack program.
 * expand_capability builds one Expansion per call, and its run loop copies plain bytes to the
 * output and hands the byte after each "%" to operation. The handlers share the read position, the
 * integer stack, the parameters and the two variable banks, and report failure as a message that
 * run wraps in an error. Conditionals are not parsed into a tree: a false "%t" or a reached "%e"
 * simply moves the position forward.
 */
#include "runner/terminal/tparm.hpp"

#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "runner/text/utf8.hpp"

namespace runner {

namespace {

// Checked after each digit, so the running value never exceeds 655359 and cannot overflow 32 bits.
// It also bounds the print buffer in convert to 131102 bytes.
constexpr std::uint32_t MAX_FORMAT_FIELD = 65535;

platform::OsError expansion_error(std::string message) {
    return platform::OsError{"", 0, std::move(message), platform::ErrorKind::InvalidData};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_conversion(char c) { return c == 'd' || c == 'o' || c == 'x' || c == 'X' || c == 's'; }

struct ConversionFormat {
    std::string flags;  // any of "-+ #0", in the order met
    std::uint32_t width = 0;
    std::optional<std::uint32_t> precision;
};

// One expansion: the string, the position in it, and the machine's state.
class Expansion {
public:
    // Keeps a view of the text, which must stay alive until run returns. Slots without an argument
    // stay 0.
    Expansion(std::string_view text, std::span<const std::int32_t> parameters) : text_(text) {
        for (std::size_t i = 0; i < parameters.size() && i < parameters_.size(); ++i) parameters_[i] = parameters[i];
    }

    // Moves the output out at the end, so an Expansion serves for one run.
    platform::Result<std::string> run() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c != '%') {
                out_ += c;
                continue;
            }
            const auto op = next();
            if (!op) break;
            if (auto failed = operation(*op)) return expansion_error(std::move(*failed));
            // A handler that meets the end of the text returns no error, just as on success; this
            // flag tells the two apart.
            if (cut_off_) break;
        }
        return std::move(out_);
    }

private:
    // The error message of one step of the expansion; none when the step succeeded.
    using StepError = std::optional<std::string>;

    // The next byte, or none at the end (which ends the expansion quietly).
    std::optional<char> next() {
        if (pos_ >= text_.size()) {
            cut_off_ = true;
            return std::nullopt;
        }
        return text_[pos_++];
    }

    void push(std::int32_t value) { stack_.push_back(value); }

    // An empty stack gives none, and the callers turn that into "stack is empty".
    std::optional<std::int32_t> pop() {
        if (stack_.empty()) return std::nullopt;
        const auto value = stack_.back();
        stack_.pop_back();
        return value;
    }

    // Maps a letter to its slot in one bank: with first 'a', the name 'c' gives slot 2. A name
    // outside the 26 letters gives null.
    static std::int32_t* variable(std::array<std::int32_t, 26>& bank, char name, char first) {
        if (name < first || name > first + 25) return nullptr;
        return &bank[static_cast<std::size_t>(name - first)];
    }

    std::int32_t* variable(char name) {
        if (auto* slot = variable(static_, name, 'A')) return slot;
        return variable(dynamic_, name, 'a');
    }

    StepError operation(char op) {
        switch (op) {
            case '%': out_ += '%'; return {};
            case 'c': {
                const auto value = pop();
                if (!value) return "stack is empty";
                // A NUL byte would end the sequence for a reader of C strings, so a zero is
                // written as 0x80, the byte that compiled descriptions use for NUL ("\200").
                out_ += *value == 0 ? '\x80' : static_cast<char>(*value & 0xFF);
                return {};
            }
            case 'p': {
                const auto digit = next();
                if (!digit) return {};
                if (*digit < '1' || *digit > '9') return "bad param number";
                // Parameters are numbered from 1 in the text, so "%p1" reads slot 0.
                push(parameters_[static_cast<std::size_t>(*digit - '1')]);
                return {};
            }
            case 'P':
            case 'g': return variable_operation(op);
            case '\'': return character_constant();
            case '{': return integer_constant();
            // Fails either way, because the stack holds nothing but integers; the pop merely
            // selects the message.
            case 'l': return pop() ? "a non-str was used with %l" : "stack is empty";
            case '+':
            case '-':
            case '*':
            case '/':
            case 'm':
            case '&':
            case '|':
            case '^':
            case '=':
            case '<':
            case '>':
            case 'A':
            case 'O': return binary(op);
            case '!':
            case '~': {
                const auto value = pop();
                if (!value) return "stack is empty";
                // "%!" treats zero and negative values as false and yields 1 for them. "%~"
                // inverts the bits, so 5 becomes -6.
                push(op == '!' ? (*value <= 0 ? 1 : 0) : ~*value);
                return {};
            }
            // Turns zero-based coordinates into one-based ones: 4 and 9 become 5 and 10. Values
            // pushed earlier keep their old number, so it has to come before the "%p" that uses
            // them.
            case 'i':
                parameters_[0] = wrapping_add(parameters_[0], 1);
                parameters_[1] = wrapping_add(parameters_[1], 1);
                return {};
            // These just mark the ends of a conditional. They matter to skip_branch, while running
            // through them has no effect.
            case '?':
            case ';': return {};
            case 't': {
                const auto condition = pop();
                if (!condition) return "stack is empty";
                // On any value but zero, execution continues into the branch until its "%e" or
                // "%;".
                if (*condition == 0) skip_branch(true);
                return {};
            }
            // A false "%t" jumps past its "%e", so arriving here in a conditional means that a
            // true branch has just finished. The remaining alternatives are skipped, including
            // those of an else-if chain.
            case 'e': skip_branch(false); return {};
            default:
                if (is_conversion(op)) return convert(op, ConversionFormat{});
                // A bare "-" or "+" was already taken as arithmetic above, so those two flags need
                // a leading ":", as in "%:-5d".
                if (op == ':' || op == '#' || op == ' ' || op == '.' || is_digit(op)) return formatted(op);
                std::string message = "unrecognized format option ";
                append_utf8(message, static_cast<unsigned char>(op));
                return message;
        }
    }

    StepError variable_operation(char op) {
        const auto name = next();
        if (!name) return {};
        auto* slot = variable(*name);
        // The name is checked before anything is popped, so a bad name is reported even when the
        // stack is empty.
        if (!slot) return op == 'P' ? "bad variable name in %P" : "bad variable name in %g";
        if (op == 'g') {
            push(*slot);
            return {};
        }
        const auto value = pop();
        if (!value) return "stack is empty";
        *slot = *value;
        return {};
    }

    StepError character_constant() {
        const auto value = next();
        if (!value) return {};
        const auto close = next();
        if (!close) return {};
        if (*close != '\'') return "malformed character constant";
        // Pushed as 0 to 255, so a byte of 0x80 or above does not turn negative.
        push(static_cast<unsigned char>(*value));
        return {};
    }

    StepError integer_constant() {
        std::int32_t value = 0;
        for (;;) {
            const auto c = next();
            if (!c) return {};
            // "%{}" pushes 0. There is no sign, so "%{-1}" fails as a bad constant.
            if (*c == '}') break;
            if (!is_digit(*c)) return "bad int constant";
            const std::int32_t digit = *c - '0';
            // Tests before multiplying, since signed overflow is undefined. After 214748364 a
            // digit 7 passes and gives 2147483647, while a digit 8 lowers the limit to 214748363
            // and fails.
            if (value > (std::numeric_limits<std::int32_t>::max() - digit) / 10) return "int constant too large";
            value = value * 10 + digit;
        }
        push(value);
        return {};
    }

    static std::int32_t wrapping_add(std::int32_t x, std::int32_t y) {
        // Adds as unsigned, where overflow wraps: 2147483647 plus 1 becomes -2147483648.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
    }

    StepError binary(char op) {
        // The top of the stack is the right operand, so "%p1%p2%-" computes the first parameter
        // minus the second.
        const auto y = pop();
        const auto x = pop();
        if (!x || !y) return "stack is empty";
        const auto ux = static_cast<std::uint32_t>(*x), uy = static_cast<std::uint32_t>(*y);
        // The quotient 2147483648 does not fit in 32 bits, and C++ leaves both / and % undefined
        // for this pair, so it is caught before either is evaluated.
        const bool overflowing_division = *x == std::numeric_limits<std::int32_t>::min() && *y == -1;
        std::int32_t result = 0;
        switch (op) {
            case '+': result = static_cast<std::int32_t>(ux + uy); break;
            case '-': result = static_cast<std::int32_t>(ux - uy); break;
            case '*': result = static_cast<std::int32_t>(ux * uy); break;
            case '/': result = *y == 0 ? 0 : overflowing_division ? *x : *x / *y; break;
            case 'm': result = *y == 0 || overflowing_division ? 0 : *x % *y; break;
            case '&': result = *x & *y; break;
            case '|': result = *x | *y; break;
            case '^': result = *x ^ *y; break;
            case '=': result = *x == *y; break;
            case '<': result = *x < *y; break;
            case '>': result = *x > *y; break;
            case 'A': result = *x > 0 && *y > 0; break;
            default: result = *x > 0 || *y > 0; break;  // 'O'
        }
        push(result);
        return {};
    }

    // After a false "%t": skips to just past the "%e" or "%;" of this
    // conditional; after a "%e": skips to just past its "%;". Nested
    // conditionals are skipped whole.
    void skip_branch(bool stop_at_else) {
        int depth = 0;
        while (pos_ < text_.size()) {
            // Each "%" is consumed together with the byte after it, so in "%%e" the e is plain
            // text and does not end the branch.
            if (text_[pos_++] != '%') continue;
            if (pos_ >= text_.size()) return;
            const char c = text_[pos_++];
            if (c == '?') {
                ++depth;
            } else if (c == ';') {
                // At depth 0 this closes the conditional being skipped; deeper, it closes a nested
                // one. If the text runs out first, the position rests at the end and the expansion
                // finishes.
                if (depth == 0) return;
                --depth;
            } else if (c == 'e' && depth == 0 && stop_at_else) {
                return;
            }
        }
    }

    // A conversion with flags, width or precision; `first` is the byte after "%".
    StepError formatted(char first) {
        enum class Stage { Flags, Width, Precision } stage = Stage::Flags;
        ConversionFormat requested;
        std::optional<char> c = first;
        if (first == ':') c = next();
        // Stages only move forward, from flags to width to precision. A flag after a width, as in
        // "%5-d", or a second "." is therefore refused.
        for (; c && !is_conversion(*c); c = next()) {
            const bool digit = is_digit(*c);
            // A "0" is a flag until a width digit has been seen: "%05d" has flag 0 and width 5,
            // while "%10d" has width 10.
            if (stage == Stage::Flags && (*c == '-' || *c == '+' || *c == '#' || *c == ' ' || *c == '0')) {
                requested.flags += *c;
            } else if (stage != Stage::Precision && *c == '.') {
                stage = Stage::Precision;
                // A "." with no digits after it means precision 0, which also gives the digit
                // branch a value to build on.
                requested.precision = 0;
            } else if (digit && stage != Stage::Precision) {
                stage = Stage::Width;
                requested.width = requested.width * 10 + static_cast<std::uint32_t>(*c - '0');
                if (requested.width > MAX_FORMAT_FIELD) return "format width overflow";
            } else if (digit) {
                requested.precision = *requested.precision * 10 + static_cast<std::uint32_t>(*c - '0');
                if (*requested.precision > MAX_FORMAT_FIELD) return "format precision overflow";
            } else {
                return "invalid format specifier";
            }
        }
        if (!c) return {};
        return convert(*c, requested);
    }

    StepError convert(char conversion, const ConversionFormat& requested) {
        // The value is popped before the conversion is judged, so "%s" on an empty stack reports
        // the stack.
        const auto value = pop();
        if (!value) return "stack is empty";
        if (conversion == 's') return "a non-str was used with %s";
        // Flags that C leaves undefined or meaningless for the conversion are dropped:
        // "#" for decimals, the sign flags for unsigned ones.
        std::string format = "%";
        for (const char flag : requested.flags) {
            // For example, "%:+5x" is printed with "%5x", while "%:+5d" keeps its sign flag.
            if (conversion == 'd' ? flag != '#' : flag != '+' && flag != ' ') format += flag;
        }
        // A width of 0 means none was given; writing it out would be read as the zero-padding
        // flag.
        if (requested.width > 0) format += std::to_string(requested.width);
        if (requested.precision) format += "." + std::to_string(*requested.precision);
        format += conversion;
        // Sign or "0x", and up to 11 octal digits, past the width and precision.
        std::vector<char> buffer(requested.width + requested.precision.value_or(0) + 32);
        // Octal and hex take the value as unsigned, so -1 under "%x" prints ffffffff.
        const int written =
            conversion == 'd'
                ? std::snprintf(buffer.data(), buffer.size(), format.c_str(), static_cast<int>(*value))
                : std::snprintf(buffer.data(), buffer.size(), format.c_str(), static_cast<unsigned>(*value));
        if (written > 0) out_.append(buffer.data(), static_cast<std::size_t>(written));
        return {};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool cut_off_ = false;
    std::string out_;
    std::vector<std::int32_t> stack_;
    std::array<std::int32_t, 9> parameters_{};
    std::array<std::int32_t, 26> static_{};
    std::array<std::int32_t, 26> dynamic_{};
};

}  // namespace

platform::Result<std::string> expand_capability(std::string_view capability, std::span<const std::int32_t> parameters) {
    return Expansion(capability, parameters).run();
}

}  // namespace runner
