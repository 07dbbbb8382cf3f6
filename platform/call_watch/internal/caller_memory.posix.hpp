// What a call watch reads of a caller that waits at a watched call: its
// memory and the links /proc shows of it. Internal to the call watch.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::posix {

// Up to `limit` bytes of the caller's memory at `address` (fewer when a page
// is unmapped: what lies before it).
std::string read_memory(pid_t tid, std::uint64_t address, std::size_t limit);

// A path text of the caller's; nothing when it cannot be read whole.
std::optional<std::string> read_path(pid_t tid, std::uint64_t address);

// Where a link (in /proc) points; nothing when it cannot be read.
std::optional<std::string> link_target(const std::string& link);

// Lexically normal ("." and ".." folded away, no trailing slash); links are
// not followed: the path names what the caller named.
std::string normal(const std::string& path);

// `text` made absolute against the caller's working folder, or against what
// its descriptor `dirfd` is open on; empty when that cannot be read.
std::string resolved(pid_t tid, std::optional<int> dirfd, const std::optional<std::string>& text);

// The id of the process whose thread `tid` is; nothing once it has gone.
std::optional<pid_t> process_of(pid_t tid);

}  // namespace platform::posix
