// The knobs that make the stand-in play other products, from its
// environment (see main.cpp for the list).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "product/standin/store.hpp"

namespace standin {

// A knob's whole number, when it is set and not empty.
std::optional<std::uint64_t> knob(const char* name);

// A knob that is on or off.
bool switched_on(const char* name);

// The racy fault's window from QUARN_STANDIN_RACY_PAUSE_US and
// QUARN_STANDIN_RACY_BUSY_US: the pause defaults to `default_pause`, or to
// nothing when a busy window is set.
RacyWindow racy_window(std::chrono::microseconds default_pause);

}  // namespace standin
