// The buffer of a whole-file read, shared by the OS units' read_regular_file:
// room for the size the file had when it was opened and a little more, grown
// while it fills, never past the limit and one byte (the byte that tells the
// file grew past the limit). A buffer of the whole limit would cost its
// pages at every read (64 MiB: tens of milliseconds).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline std::size_t room_for(std::uint64_t size, std::size_t max_bytes) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, size + 4096)) + 1;
}

// Doubles a full buffer, up to the limit and one byte; false when it is that large already.
inline bool grow(std::string& bytes, std::size_t max_bytes) {
    if (bytes.size() > max_bytes) return false;
    bytes.resize(std::min(max_bytes + 1, bytes.size() * 2), '\0');
    return true;
}

}  // namespace platform
