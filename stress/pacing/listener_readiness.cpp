#include "stress/pacing/listener_readiness.hpp"

#include <cstdint>
#include <string>

namespace stress {

namespace {

// Linux's O_WRONLY, O_RDWR, O_CREAT and O_TRUNC: where calls are watched.
constexpr std::uint64_t writing_open = 01 | 02 | 0100 | 01000;

bool names_info(const std::string& path) { return path.ends_with("/info.json"); }

}  // namespace

bool ListenerReadiness::note(const platform::WatchedCall& call) {
    if (ready_) return false;
    if (names_info(call.second_path) || (names_info(call.path) && (call.flags & writing_open) != 0)) {
        info_written_ = true;
        return false;
    }
    if (!info_written_ || names_info(call.path)) return false;
    ready_ = true;
    return true;
}

}  // namespace stress
