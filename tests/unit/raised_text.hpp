// The text of the failure an action raises.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "runner/failure/failure.hpp"

// The failure's text, or none when `action` raises none.
inline std::optional<std::string> raised_failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const runner::Failure& failure) {
        return failure.what();
    }
    return std::nullopt;
}

// The failure's text; a test failure, and an empty text, when `action` raises none.
inline std::string raised_text(const std::function<void()>& action) {
    auto text = raised_failure(action);
    if (!text) ADD_FAILURE() << "no failure was raised";
    return text.value_or("");
}
