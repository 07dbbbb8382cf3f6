#include "runner/text/json_escape.hpp"

namespace runner {

namespace {

// The escape of one byte, or an empty view when the byte stands for itself.
std::string_view escape_of(unsigned char byte, char (&buffer)[7]) {
    switch (byte) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\f': return "\\f";
        case '\r': return "\\r";
        default: break;
    }
    if (byte >= 0x20 && byte != 0x7F) return {};
    static constexpr char hex[] = "0123456789abcdef";
    buffer[0] = '\\';
    buffer[1] = 'u';
    buffer[2] = '0';
    buffer[3] = '0';
    buffer[4] = hex[byte >> 4];
    buffer[5] = hex[byte & 0xF];
    return {buffer, 6};
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
    char buffer[7];
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view escape = escape_of(static_cast<unsigned char>(text[i]), buffer);
        if (escape.empty()) continue;
        out.append(text.substr(run_start, i - run_start));  // the run that needs no escape, in one piece
        out.append(escape);
        run_start = i + 1;
    }
    out.append(text.substr(run_start));
}

std::string json_escaped(std::string_view text) {
    std::string out;
    append_json_escaped(out, text);
    return out;
}

}  // namespace runner
