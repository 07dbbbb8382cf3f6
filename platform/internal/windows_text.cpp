/*
 * Converts text between UTF-8 and UTF-16 and builds the command line and environment block a
 * Windows child is started with. The two conversions from UTF-16 share to_utf8, whose `strict`
 * flag decides what a lone surrogate does. The command line is put together in UTF-8, the
 * environment block in UTF-16. Names in the block are cut out by entry_name and folded by
 * ascii_upper both when an override is matched and when entries are sorted, so the two steps agree
 * on which names are equal.
 */
#include "platform/internal/windows_text.hpp"

#include "platform/utf8.hpp"

#include <algorithm>

namespace platform {

namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Code points from 0x10000 up are split into two surrogates of ten bits each. U+1F600 less 0x10000
// is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
void append_utf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
    } else {
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
}

// Converts to UTF-8; an unpaired surrogate becomes U+FFFD, or ends the
// conversion with none when `strict`.
std::optional<std::string> to_utf8(std::u16string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        char32_t code = unit;
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // `++i` takes the low surrogate here, so the loop's own step moves past the whole
            // pair.
            code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            if (strict) return std::nullopt;
            code = replacement;
        }
        append_utf8(out, code);
    }
    return out;
}

bool needs_quotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

char16_t ascii_upper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit; }

// The name of an entry: up to the first "=" that is not its first character.
std::u16string_view entry_name(std::u16string_view entry) {
    // Searching from index 1 keeps a leading "=" in the name: "=C:=C:\dir" has the name "=C:". An
    // entry without a later "=" is all name.
    const auto equals = entry.find(u'=', 1);
    return entry.substr(0, equals == std::u16string_view::npos ? entry.size() : equals);
}

bool names_equal(std::u16string_view a, std::u16string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char16_t x, char16_t y) { return ascii_upper(x) == ascii_upper(y); });
}

// Folding to upper case matters for the characters between the two cases: "_" (0x5F) sorts after
// every letter, where folding to lower case would put it before them.
bool name_less(std::u16string_view a, std::u16string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return ascii_upper(x) < ascii_upper(y); });
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // The loop has no step of its own: decode_utf8 moves `pos`, and must do so for ill-formed
    // input too, or the loop would not end.
    for (std::size_t pos = 0; pos < text.size();) append_utf16(out, decode_utf8(text, pos).value_or(replacement));
    return out;
}

std::u16string utf8_to_utf16_keeping_errors(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        if (const auto code = decode_utf8(bytes, pos)) {
            append_utf16(out, *code);
            continue;
        }
        // `start` to `pos` is what decode_utf8 skipped as ill-formed; a byte 0xFF there becomes
        // 0xDCFF.
        for (std::size_t i = start; i < pos; ++i) {
            out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
        }
    }
    return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) { return to_utf8(text, true); }

// The dereference is sound because to_utf8 gives none only when strict.
std::string utf16_to_utf8_lossy(std::u16string_view text) { return *to_utf8(text, false); }

void append_quoted_argument(std::string& command_line, std::string_view argument) {
    if (!needs_quotes(argument)) {
        command_line += argument;
        return;
    }
    command_line += '"';
    // Backslashes are held back and counted, since how many to write depends on the character
    // after the run.
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each is
        // doubled, and one more escapes the quote itself.
        command_line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        command_line += c;
        backslashes = 0;
    }
    command_line.append(2 * backslashes, '\\');  // before the closing quote
    command_line += '"';
}

std::string command_line(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line;
    append_quoted_argument(line, program);
    for (const auto& argument : arguments) {
        line += ' ';
        append_quoted_argument(line, argument);
    }
    return line;
}

std::u16string environment_block(const std::vector<std::u16string>& inherited,
                                 const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::u16string> entries = inherited;
    for (const auto& [name, value] : overrides) {
        const std::u16string wide_name = utf8_to_utf16(name);
        // This also removes what an earlier override added, so of "Path" and then "PATH" the later
        // one stays, in its own spelling.
        std::erase_if(entries, [&](const std::u16string& entry) { return names_equal(entry_name(entry), wide_name); });
        entries.push_back(wide_name + u'=' + utf8_to_utf16(value));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::u16string& a, const std::u16string& b) {
        return name_less(entry_name(a), entry_name(b));
    });
    std::u16string block;
    // Entries A=1 and B=2 give "A=1", NUL, "B=2", NUL, NUL.
    for (const auto& entry : entries) {
        block += entry;
        block += u'\0';
    }
    // An empty block still needs its two terminating NULs.
    if (entries.empty()) block += u'\0';
    block += u'\0';
    return block;
}

}  // namespace platform
