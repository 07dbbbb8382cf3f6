/*
 * Reads numeric settings from the environment afresh at each call and builds the racy window from
 * two of them.
 */
#include "product/standin/knobs.hpp"

#include <cstdlib>

namespace standin {

std::optional<std::uint64_t> knob(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::stoull(value);
}

bool switched_on(const char* name) { return knob(name).value_or(0) != 0; }

RacyWindow racy_window(std::chrono::microseconds default_pause) {
    RacyWindow window;
    const auto busy = knob("QUARN_STANDIN_RACY_BUSY_US");
    if (busy) window.busy = std::chrono::microseconds(*busy);
    const auto pause = knob("QUARN_STANDIN_RACY_PAUSE_US");
    // With busy 200 and no pause set, the pause is 0; a busy of 0 also counts as set.
    window.pause = pause ? std::chrono::microseconds(*pause) : busy ? std::chrono::microseconds(0) : default_pause;
    return window;
}

}  // namespace standin
