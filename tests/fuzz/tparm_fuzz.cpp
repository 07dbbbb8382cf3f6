// Expands any capability string. Input: one byte giving the parameter count
// (modulo 10), that many 32-bit little-endian parameters, then the string.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runner/terminal/tparm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t count = data[0] % 10;
    std::size_t pos = 1;
    std::vector<std::int32_t> parameters;
    for (; count > 0 && pos + 4 <= size; --count, pos += 4) {
        const std::uint32_t value =
            data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16 | static_cast<std::uint32_t>(data[pos + 3]) << 24;
        parameters.push_back(static_cast<std::int32_t>(value));
    }
    const std::string_view capability(reinterpret_cast<const char*>(data + pos), size - pos);
    (void)runner::expand_capability(capability, parameters);
    return 0;
}
