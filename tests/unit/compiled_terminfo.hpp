// A compiled terminal description assembled section by section, for the
// tests of its parsing and of its files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shr_test {

inline void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// A compiled description assembled section by section; `sizes` overrides the
// header's five sizes when given.
struct Compiled {
    bool extended_numbers = false;
    std::string names = "test|a test entry";
    std::vector<std::uint8_t> booleans;
    std::vector<std::uint32_t> numbers;
    std::vector<std::uint16_t> offsets;
    std::string table;
    std::optional<std::array<std::int16_t, 5>> sizes;

    std::size_t table_start() const {
        const std::size_t header = 12 + names.size() + 1 + booleans.size();
        return header + header % 2 + numbers.size() * (extended_numbers ? 4 : 2) + offsets.size() * 2;
    }

    std::string bytes() const {
        std::string out;
        put16(out, extended_numbers ? 01036 : 0432);
        const std::array<std::int16_t, 5> header =
            sizes.value_or(std::array<std::int16_t, 5>{static_cast<std::int16_t>(names.size() + 1),
                                                       static_cast<std::int16_t>(booleans.size()),
                                                       static_cast<std::int16_t>(numbers.size()),
                                                       static_cast<std::int16_t>(offsets.size()),
                                                       static_cast<std::int16_t>(table.size())});
        for (const auto size : header) put16(out, static_cast<std::uint16_t>(size));
        out += names;
        out += '\0';
        for (const auto b : booleans) out += static_cast<char>(b);
        if (out.size() % 2 == 1) out += '\0';
        for (const auto n : numbers) {
            put16(out, n & 0xFFFF);
            if (extended_numbers) put16(out, n >> 16);
        }
        for (const auto o : offsets) put16(out, o);
        return out + table;
    }
};

// An entry with strings at the positions of cbt (0), cr (2, cancelled), sgr0 (39) and setaf (359).
inline Compiled colour_entry() {
    Compiled entry;
    entry.names = "test|alias|long name";
    entry.booleans = {1, 0, 2, 1};
    entry.numbers.assign(14, 0xFFFF);
    entry.numbers[0] = 80;
    entry.numbers[2] = 24;
    entry.numbers[13] = 256;
    entry.offsets.assign(360, 0xFFFF);
    entry.table = std::string("\x1b[Z\0\x1b[m\0\x1b[3%p1%dm\0", 19);
    entry.offsets[0] = 0;
    entry.offsets[2] = 0xFFFE;
    entry.offsets[39] = 4;
    entry.offsets[359] = 8;
    return entry;
}

}  // namespace shr_test
