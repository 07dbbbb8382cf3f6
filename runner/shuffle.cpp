#include "runner/shuffle.hpp"

#include <string>
#include <utility>

#include "runner/siphash.hpp"

namespace runner {

namespace {

void append_u64_le(std::string& bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

void shuffle_checks(std::uint64_t seed, std::vector<CheckEntry>& checks) {
    // The names hash ties the order to the list of names as well as to the seed.
    // Its bytes are fixed so that a seed gives the same order on every machine
    // and in every version: the count, then per name a record of three fields.
    std::string names;
    append_u64_le(names, checks.size());
    for (const CheckEntry& check : checks) {
        append_u64_le(names, 2);  // the record's kind: a name with its padding
        names += check.descriptor.name;
        names += '\xff';          // ends the name: 0xFF never occurs in UTF-8 text
        append_u64_le(names, 0);  // the padding: none
    }
    const std::uint64_t names_hash = siphash13(names);

    std::uint64_t state = seed;
    const std::size_t count = checks.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::string block;
        append_u64_le(block, state);
        append_u64_le(block, names_hash);
        state = siphash13(block);
        const std::size_t j = i + static_cast<std::size_t>(state % (count - i));
        std::swap(checks[i], checks[j]);
    }
}

}  // namespace runner
