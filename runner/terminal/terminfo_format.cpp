/*
 * Decodes a compiled description in one forward pass: magic number, five section sizes, names,
 * booleans, numbers, string offsets, string table. A cursor consumes the bytes, so the order of
 * the reads is the file layout and moving one shifts everything after it. The sizes are checked
 * against the capability name arrays first, which lets the later loops index those arrays by
 * position. The first error ends the parse, and no partly filled description is returned.
 */
#include "runner/terminal/terminfo_format.hpp"

#include <array>
#include <charconv>

#include "runner/terminal/terminfo_names.hpp"
#include "runner/text/utf8.hpp"

namespace runner {

namespace {

// Octal literals, the base in which the error message prints an unknown magic. Little-endian, 0432
// is the bytes 1A 01 and 01036 is 1E 02.
constexpr std::uint32_t LEGACY_MAGIC = 0432;
constexpr std::uint32_t EXTENDED_NUMBER_MAGIC = 01036;
// Marks in place of an offset, to be tested before any table lookup. They cannot clash with real
// offsets, as the table size is at most 32767.
constexpr std::uint16_t ABSENT_STRING = 0xFFFF;
constexpr std::uint16_t CANCELLED_STRING = 0xFFFE;

platform::OsError invalid_data(std::string message) {
    return platform::OsError{"", 0, std::move(message), platform::ErrorKind::InvalidData};
}

platform::OsError end_of_file() { return invalid_data("unexpected end of file"); }

platform::OsError missing_nul() { return invalid_data("invalid file: missing NUL in string_table"); }

// Reads the file front to back, as a stream would: every read that runs past
// the end fails, so a truncated file fails at the field it cuts.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : rest_(bytes) {}

    // A failed take consumes nothing, and a count of 0 succeeds even at the end. The view points
    // into the caller's bytes and is valid only as long as they are.
    std::optional<std::string_view> take(std::size_t count) {
        if (rest_.size() < count) return std::nullopt;
        const auto taken = rest_.substr(0, count);
        rest_.remove_prefix(count);
        return taken;
    }

    // A little-endian unsigned integer of `width` bytes (2 or 4).
    std::optional<std::uint32_t> unsigned_le(std::size_t width) {
        const auto bytes = take(width);
        if (!bytes) return std::nullopt;
        std::uint32_t value = 0;
        // Runs from the last byte to the first: 1A 01 gives 0x01, then 0x011A. The cast keeps a
        // byte above 0x7F from being sign-extended where char is signed.
        for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>((*bytes)[i]);
        return value;
    }

    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

std::string octal(std::uint32_t value) {
    // A 32-bit value has at most 11 octal digits, so the conversion always fits.
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 8).ptr;
    return std::string(digits.data(), end);
}

// The five section sizes of the header, -1 read as 0.
struct Sizes {
    std::size_t names = 0, booleans = 0, numbers = 0, strings = 0, table = 0;
};

platform::Result<Sizes> read_sizes(Cursor& cursor) {
    std::array<std::size_t, 5> values{};
    for (auto& value : values) {
        const auto raw = cursor.unsigned_le(2);
        if (!raw) return end_of_file();
        // The field is signed: 0xFFFF becomes -1 and counts as an empty section, while 0xFFFE
        // becomes -2 and is refused.
        const auto size = static_cast<std::int16_t>(*raw);
        if (size < -1) return invalid_data("incompatible file: length fields must be  >= -1");
        value = size == -1 ? 0 : static_cast<std::size_t>(size);
    }
    Sizes sizes{values[0], values[1], values[2], values[3], values[4]};
    // The size includes the closing NUL, so at least 1 is needed; it also keeps the later
    // `size.names - 1` from wrapping round.
    if (sizes.names == 0) return invalid_data("incompatible file: names field must be at least 1 byte wide");
    // These three limits keep every index into the name arrays in range. The table size needs none
    // here, as it is compared with the bytes left.
    if (sizes.booleans > BOOLEAN_NAMES.size()) return invalid_data("incompatible file: more booleans than expected");
    if (sizes.numbers > NUMBER_NAMES.size()) return invalid_data("incompatible file: more numbers than expected");
    if (sizes.strings > STRING_NAMES.size()) {
        return invalid_data("incompatible file: more string offsets than expected");
    }
    return sizes;
}

// "xterm|X terminal" gives two names; empty text gives one empty name, so the list is never empty.
std::vector<std::string> split_names(std::string_view text) {
    std::vector<std::string> names;
    for (;;) {
        const auto bar = text.find('|');
        names.emplace_back(text.substr(0, bar));
        if (bar == std::string_view::npos) return names;
        text.remove_prefix(bar + 1);
    }
}

// The string at `offset` of the table, up to its NUL.
platform::Result<std::string> table_string(std::string_view table, std::size_t offset) {
    if (offset >= table.size()) return missing_nul();
    // Strings may overlap: in a table holding "abc" and its NUL, offset 0 gives "abc" and offset 1
    // gives "bc".
    const auto nul = table.find('\0', offset);
    if (nul == std::string_view::npos) return missing_nul();
    return std::string(table.substr(offset, nul - offset));
}

}  // namespace

platform::Result<TermInfo> parse_terminfo(std::string_view bytes) {
    Cursor cursor(bytes);
    const auto magic = cursor.unsigned_le(2);
    if (!magic) return end_of_file();
    if (*magic != LEGACY_MAGIC && *magic != EXTENDED_NUMBER_MAGIC) {
        return invalid_data("invalid magic number, found " + octal(*magic));
    }
    const std::size_t number_width = *magic == LEGACY_MAGIC ? 2 : 4;
    // All ones in the width of the form. Values are widened with zeros, so in the 32-bit form
    // 0xFFFF is the ordinary number 65535.
    const std::uint32_t absent_number = *magic == LEGACY_MAGIC ? 0xFFFF : 0xFFFFFFFF;

    auto sizes = read_sizes(cursor);
    if (!sizes) return sizes.error();
    const Sizes& size = sizes.value();

    TermInfo info;
    const auto names = cursor.take(size.names - 1);
    if (!names) return end_of_file();
    if (!is_valid_utf8(*names)) return invalid_data("input not utf-8");
    info.names = split_names(*names);
    const auto terminator = cursor.take(1);
    if (!terminator) return end_of_file();
    if ((*terminator)[0] != '\0') return invalid_data("incompatible file: missing null terminator for names section");

    const auto booleans = cursor.take(size.booleans);
    if (!booleans) return end_of_file();
    for (std::size_t i = 0; i < size.booleans; ++i) {
        // Only the byte 1 means present; with any other value the capability gets no entry.
        if ((*booleans)[i] == 1) info.booleans.emplace(std::string(BOOLEAN_NAMES[i]), true);
    }
    // The numbers start on an even offset from the end of the header.
    if ((size.names + size.booleans) % 2 == 1 && !cursor.take(1)) return end_of_file();

    for (std::size_t i = 0; i < size.numbers; ++i) {
        const auto value = cursor.unsigned_le(number_width);
        if (!value) return end_of_file();
        if (*value != absent_number) info.numbers.emplace(std::string(NUMBER_NAMES[i]), *value);
    }

    // The offsets come before the table, so all are read before the first string can be looked up.
    std::vector<std::uint16_t> offsets(size.strings);
    for (auto& offset : offsets) {
        const auto value = cursor.unsigned_le(2);
        if (!value) return end_of_file();
        offset = static_cast<std::uint16_t>(*value);
    }
    // substr shortens the view when too few bytes are left, which the size comparison then
    // detects. Bytes beyond the table are ignored.
    const std::string_view table = cursor.rest().substr(0, size.table);
    if (table.size() < size.table) return missing_nul();
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] == ABSENT_STRING) continue;
        std::string value;
        // A cancelled string is stored as an empty one, so it has an entry where an absent string
        // has none. A single bad offset fails the whole parse.
        if (offsets[i] != CANCELLED_STRING) {
            auto found = table_string(table, offsets[i]);
            if (!found) return found.error();
            value = std::move(found.value());
        }
        info.strings.emplace(std::string(STRING_NAMES[i]), std::move(value));
    }
    return info;
}

}  // namespace runner
