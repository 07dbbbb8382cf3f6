/*
 * Works as a one-way latch over the order of calls: info.json written first, then a call
 * elsewhere.
 */
#include "stress/pacing/listener_readiness.hpp"

#include <string>

namespace stress {

namespace {

bool names_info(const std::string& path) { return path.ends_with("/info.json"); }

}  // namespace

bool ListenerReadiness::note(const platform::WatchedCall& call) {
    if (ready_) return false;
    // A rename counts by its target, an open only if it can write.
    if (names_info(call.second_path) || (names_info(call.path) && platform::opens_for_writing(call.flags))) {
        info_written_ = true;
        return false;
    }
    if (!info_written_ || names_info(call.path)) return false;
    ready_ = true;
    return true;
}

}  // namespace stress
