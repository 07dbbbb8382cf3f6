#include "runner/text/xml_escape.hpp"

#include <cstddef>

namespace runner {

namespace {

struct Disallowed {
    std::size_t length = 0;  // bytes; 0 when the character is allowed
    unsigned code = 0;
};

// The disallowed character that starts at `text[pos]`, if any.
Disallowed disallowed_at(std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return {1, byte};
    if (text.substr(pos, 3) == "\xEF\xBF\xBE") return {3, 0xFFFE};
    if (text.substr(pos, 3) == "\xEF\xBF\xBF") return {3, 0xFFFF};
    return {};
}

// `text` with each disallowed character in its visible form.
std::string with_visible_forms(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Disallowed found = disallowed_at(text, i);
        if (found.length == 0) {
            out += text[i];
            continue;
        }
        out += "[U+";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(found.code >> shift) & 0xF];
        out += ']';
        i += found.length - 1;
    }
    return out;
}

// Replaces every non-overlapping occurrence of `from`, scanning left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, start)) {
        out.append(text, start, found - start);
        out.append(to);
        start = found + from.size();
    }
    out.append(text, start);
    return out;
}

}  // namespace

void append_xml_attribute(std::string& out, std::string_view text) {
    const std::string visible = with_visible_forms(text);
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < visible.size(); ++i) {
        std::string_view escape;
        switch (visible[i]) {
            case '&': escape = "&amp;"; break;
            case '<': escape = "&lt;"; break;
            case '"': escape = "&quot;"; break;
            case '\n': escape = "&#xA;"; break;
            default: continue;
        }
        out.append(visible, run_start, i - run_start);
        out.append(escape);
        run_start = i + 1;
    }
    out.append(visible, run_start);
}

std::string cdata_text(std::string_view text) {
    // The visible forms go in first, so that the steps below also see any
    // "]]>" that a form's closing bracket makes with the text after it.
    std::string steps = replace_all(with_visible_forms(text), "]]>", "]]]]><![CDATA[>");
    steps = replace_all(steps, "<?", "<]]><![CDATA[?");
    steps = replace_all(steps, "\n", "]]>&#xA;<![CDATA[");
    steps = replace_all(steps, "<![CDATA[]]>", "");
    return "<![CDATA[" + steps + "]]>";
}

}  // namespace runner
