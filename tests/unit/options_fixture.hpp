// The command line parsed with none of the checks' variables set, each test
// setting those it needs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "runner/options.hpp"
#include "scoped_environment.hpp"

class Options : public ::testing::Test {
protected:
    Options() {
        for (const char* name : {"CHECK_NOCAPTURE", "CHECK_UNSTABLE", "CHECK_SHUFFLE", "CHECK_SHUFFLE_SEED",
                                 "CHECK_THREADS", "CHECK_TIME_UNIT", "CHECK_TIME_INTEGRATION", "CHECK_TIME_DOCTEST"}) {
            environment.remove(name);
        }
    }

    static runner::ParseResult parse(std::vector<std::string> words) {
        words.insert(words.begin(), "checks");
        return runner::parse_command_line(words);
    }
    static std::string error_of(const std::vector<std::string>& words) {
        auto result = parse(words);
        if (auto* error = std::get_if<std::string>(&result)) return *error;
        ADD_FAILURE() << "no error";
        return {};
    }
    static runner::RunOptions options_of(const std::vector<std::string>& words) {
        auto result = parse(words);
        if (auto* options = std::get_if<runner::RunOptions>(&result)) return *options;
        ADD_FAILURE() << "no options: "
                      << (std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : "help shown");
        return {};
    }

    ScopedEnvironment environment;
};
