#include "platform/internal/sized_read.hpp"

#include <algorithm>

namespace platform {

namespace {

// Room beyond the expected size: enough for the read that finds the end (or
// a little growth) without a second allocation.
constexpr std::size_t growth_room = 4096;

}  // namespace

Result<std::string> read_sized(std::uint64_t expected_size, std::size_t max_bytes, const ReadSome& read_some) {
    // A limit of SIZE_MAX is no limit: one byte past it cannot be held anyway.
    const std::size_t most = max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
    const std::uint64_t wanted = expected_size + growth_room;
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, most)), '\0');
    std::size_t got = 0;
    while (true) {
        if (got == bytes.size()) {
            if (got == most) break;
            bytes.resize(got > most / 2 ? most : std::max(got * 2, growth_room));
        }
        auto n = read_some(bytes.data() + got, bytes.size() - got);
        if (!n) return n.error();
        if (n.value() == 0) break;
        got += n.value();
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace platform
