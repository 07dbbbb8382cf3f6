/*
 * Leaves decoding to platform::decode_utf8, which must advance `pos` on failure as well as on
 * success: the repair loop has no step of its own and would otherwise never end.
 */
#include "runner/text/utf8.hpp"

#include "platform/utf8.hpp"

namespace runner {

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        if (platform::decode_utf8(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD for each ill-formed sequence
        }
    }
    return out;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    return platform::decode_utf8(text, pos).value_or(U'\uFFFD');
}

}  // namespace runner
