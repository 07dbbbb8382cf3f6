// Encoders for the XML report: attribute values and the CDATA text of
// captured output.
//
// Characters that XML 1.0 does not allow in a document (the C0 controls other
// than tab, line feed and carriage return, and U+FFFE and U+FFFF) would make
// the whole document unreadable, so both encoders write each of them as the
// visible text "[U+XXXX]": the code point in four upper-case hexadecimal
// digits, for example "[U+001B]" for the escape character and "[U+0000]" for
// NUL. Every other byte is kept as the rules below say.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// Appends `text` as the content of a double-quoted attribute: "&" as "&amp;",
// "<" as "&lt;", the double quote as "&quot;", a line feed as "&#xA;", a
// disallowed character as above; all other bytes as they are.
void append_xml_attribute(std::string& out, std::string_view text);

// Turns UTF-8 text into CDATA text. First each disallowed character becomes
// its visible form; then, each step a left-to-right replacement of every
// non-overlapping occurrence in the result of the step before:
//   1. "]]>" becomes "]]]]><![CDATA[>";
//   2. "<?" becomes "<]]><![CDATA[?";
//   3. each line feed becomes "]]>&#xA;<![CDATA[";
//   4. each "<![CDATA[]]>" is removed;
//   5. the result is wrapped in "<![CDATA[" and "]]>".
// So "a\nb" becomes "<![CDATA[a]]>&#xA;<![CDATA[b]]>".
std::string cdata_text(std::string_view text);

}  // namespace runner
