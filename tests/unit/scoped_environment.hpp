// Sets or removes environment variables for one test and puts the previous
// values back when it ends.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/environment.hpp"

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        // Undone in reverse, because a variable changed twice is saved twice. If A was unset and
        // then set to "1" and "2", the list holds none and "1"; going backwards restores "1" first
        // and then removes A.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->first, it->second);
    }

    void set(const std::string& name, const std::string& value) { change(name, value); }
    void remove(const std::string& name) { change(name, std::nullopt); }

private:
    void change(const std::string& name, const std::optional<std::string>& value) {
        // Must come before the change, or the new value would be saved. An empty optional records
        // that the variable was unset.
        saved_.emplace_back(name, platform::get_environment(name.c_str()));
        put(name, value);
    }
    static void put(const std::string& name, const std::optional<std::string>& value) {
        const auto status = platform::set_environment(name.c_str(), value);
        // Reported without throwing, since this also runs in the destructor.
        if (!status) ADD_FAILURE() << status.error().describe();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
