/*
 * Formats captured stack frames as the text of a failure report. backtrace_text walks the frames
 * from the innermost outwards, decides which ones the style shows and gives each to append_frame,
 * which writes a line per symbol and, where known, its source position. The short style also
 * passes names through short_symbol_name, a small scanner that tracks bracket depth to cut away
 * return type and parameters.
 */
#include "runner/failure/backtrace_text.hpp"

#include <charconv>

namespace runner {

namespace {

// In the full style every line after the frame number leaves room for the
// address column: "0x", 16 hex digits and " - ".
constexpr std::string_view ADDRESS_COLUMN = "                     ";

std::string right_aligned(std::size_t number, std::size_t width) {
    std::string digits = std::to_string(number);
    if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
    return digits;
}

std::string address_text(std::uintptr_t address) {
    char digits[16];
    // The conversion writes neither leading zeros nor a terminator, so the length comes from the
    // end pointer and the zeros are added: 0x4a is shown as "0x" followed by 14 zeros and "4a".
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long long>(address), 16).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    return "0x" + std::string(16 - count, '0') + std::string(digits, count);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The end of an operator's name that starts at `at` ("operator()", "operator<<", "operator new").
std::size_t skip_operator(std::string_view name, std::size_t at) {
    // The symbols in an operator's name would otherwise be taken for brackets and upset the depth
    // count. For "operator()(int)" this stops after the first pair, which leaves "(int)" to be
    // recognised as the parameter list.
    at += std::string_view("operator").size();
    if (at < name.size() && name[at] == ' ') {
        ++at;
        while (at < name.size() && is_identifier_char(name[at])) ++at;
        return at;
    }
    if (name.substr(at).starts_with("()") || name.substr(at).starts_with("[]")) return at + 2;
    while (at < name.size() && std::string_view("<>=!+-*/%^&|~,").find(name[at]) != std::string_view::npos) ++at;
    return at;
}

void append_frame(std::string& text, std::size_t number, const platform::BacktraceFrame& frame, bool full) {
    static const platform::BacktraceSymbol nothing_known{};
    // A frame without symbols still gets one line, "<unknown>", so its number is not lost. Further
    // symbols of a frame are functions inlined there; they share the frame's number and are
    // indented instead.
    const std::size_t count = frame.symbols.empty() ? 1 : frame.symbols.size();
    for (std::size_t i = 0; i < count; ++i) {
        const platform::BacktraceSymbol& symbol = frame.symbols.empty() ? nothing_known : frame.symbols[i];
        if (i == 0) {
            text += right_aligned(number, 4) + ": ";
            if (full) text += address_text(frame.address) + " - ";
        } else {
            text += "      ";
            if (full) text += ADDRESS_COLUMN;
        }
        text += symbol.name.empty() ? "<unknown>" : full ? symbol.name : short_symbol_name(symbol.name);
        text += '\n';
        if (symbol.file.empty() || symbol.line == 0) continue;
        text += "             ";
        if (full) text += ADDRESS_COLUMN;
        text += "at " + symbol.file + ":" + std::to_string(symbol.line);
        if (symbol.column != 0) text += ":" + std::to_string(symbol.column);
        text += '\n';
    }
}

}  // namespace

std::string short_symbol_name(std::string_view name) {
    constexpr std::string_view ANONYMOUS = "(anonymous namespace)";
    // The parameter list is the last bracket pair at the outermost level; the
    // return type ends at the last outermost space before it.
    int depth = 0;
    std::size_t name_start = 0;
    std::size_t candidate_start = 0;
    std::size_t parameters = std::string_view::npos;
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        // Stepped over as a whole, because its bracket and its space would look like a parameter
        // list and the end of a return type.
        if (name.substr(i).starts_with(ANONYMOUS)) {
            i += ANONYMOUS.size();
        } else if (name.substr(i).starts_with("operator") && (i == 0 || !is_identifier_char(name[i - 1]))) {
            i = skip_operator(name, i);
        } else {
            if (c == '<' || c == '(' || c == '{' || c == '[') {
                if (depth == 0 && c == '(') {
                    // A later outermost bracket overwrites an earlier one, so the last wins. In
                    // "void ns::f<int>(int) const" the space after "void" sets the candidate to 5
                    // and the bracket at 15 fixes the name as positions 5 to 14, "ns::f<int>". The
                    // space before "const" moves only the candidate, not name_start.
                    parameters = i;
                    name_start = candidate_start;
                }
                ++depth;
            } else if ((c == '>' || c == ')' || c == '}' || c == ']') && depth > 0) {
                --depth;
            } else if (c == ' ' && depth == 0) {
                candidate_start = i + 1;
            }
            ++i;
        }
    }
    // A name without a parameter list is kept whole.
    std::string shown(parameters == std::string_view::npos ? name : name.substr(name_start, parameters - name_start));
    // The long string types must be replaced before " >" is shortened, since their own spelling
    // contains " >" and would no longer match.
    replace_all(shown, "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
                "std::string");
    replace_all(shown, "std::basic_string_view<char, std::char_traits<char> >", "std::string_view");
    replace_all(shown, " >", ">");
    return shown;
}

std::string backtrace_text(const std::vector<platform::BacktraceFrame>& frames, BacktraceStyle style,
                           const BacktraceWindow& window) {
    std::string text = "stack backtrace:\n";
    const bool full = style == BacktraceStyle::Full;
    // Walking outwards, the short style starts showing past the failure
    // machinery and stops at the frame that called the check's code.
    bool showing = full;
    bool shown_any = false;
    std::size_t omitted = 0;
    std::size_t number = 0;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const platform::BacktraceFrame& frame = frames[index];
        if (!full) {
            // The limit counts frames looked at, not frames shown.
            if (index == short_backtrace_frames) break;
            // Going outwards, the inner bound opens the window and the outer one closes it,
            // possibly several times. For inner, A, outer, X, Y, inner, B the text has A as 0, a
            // mark for 2 omitted frames, and B as 1; the bounds themselves are neither shown nor
            // counted. A bound of 0 matches no frame.
            if (window.inner != 0 && frame.function_start == window.inner) {
                showing = true;
                continue;
            }
            if (showing && window.outer != 0 && frame.function_start == window.outer) {
                showing = false;
                continue;
            }
            if (!showing) {
                ++omitted;
                continue;
            }
            // Only a stretch between shown frames is marked; the machinery before the first is not.
            if (omitted > 0 && shown_any) {
                text +=
                    "      [... omitted " + std::to_string(omitted) + (omitted == 1 ? " frame" : " frames") + " ...]\n";
            }
            omitted = 0;
            shown_any = true;
        }
        // The number advances only for shown frames, so the short style counts from 0 without
        // gaps.
        append_frame(text, number++, frame, full);
    }
    if (!full) {
        text += std::string("note: Some details are omitted, run with `") + backtrace_variable +
                "=full` for a verbose backtrace.\n";
    }
    return text;
}

}  // namespace runner
