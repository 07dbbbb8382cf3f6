// Reading a whole source whose size is known beforehand (a regular file's),
// with memory in proportion to what it gives rather than to its limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/error.hpp"

namespace platform {

// Reads up to `n` bytes into `into`; 0 at the end.
using ReadSome = std::function<Result<std::size_t>(char* into, std::size_t n)>;

// Reads until `read_some` gives 0 bytes or `max_bytes + 1` bytes are held:
// a result longer than `max_bytes` says the source passed its limit. The
// buffer starts at the expected size and a little more, so a source that has
// grown since its size was taken is seen, and doubles while the source keeps
// giving bytes, never past `max_bytes + 1`.
Result<std::string> read_sized(std::uint64_t expected_size, std::size_t max_bytes, const ReadSome& read_some);

}  // namespace platform
