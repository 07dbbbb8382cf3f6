#include "race_check/types/shown_text.hpp"

#include "runner/text/quoted.hpp"
#include "runner/text/utf8.hpp"

namespace race_check {

namespace {

// The first `limit` bytes, moved back to the start of a UTF-8 sequence so
// that the cut itself adds no replacement character.
std::string_view head(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) --end;
    return text.substr(0, end);
}

std::string left_out_marker(std::size_t total, std::size_t shown) {
    if (total == shown) return "";
    return " [" + std::to_string(total - shown) + " more bytes left out]";
}

}  // namespace

std::string shown_raw(std::string_view text, std::size_t limit) {
    const std::string_view shown = head(text, limit);
    return runner::to_utf8_lossy(shown) + left_out_marker(text.size(), shown.size());
}

std::string shown_quoted(std::string_view text, std::size_t limit) {
    const std::string_view shown = head(text, limit);
    return runner::quoted(shown) + left_out_marker(text.size(), shown.size());
}

}  // namespace race_check
