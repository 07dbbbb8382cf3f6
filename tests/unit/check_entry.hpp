// A registered check made from its name alone, as the selection and the
// shuffle see it.
#pragma once

#include <string>
#include <utility>

#include "runner/check/registry.hpp"

inline runner::CheckEntry entry(std::string name, bool ignore = false,
                                runner::ExpectedFailure expected_failure = runner::ExpectedFailure::no()) {
    runner::CheckEntry check;
    check.descriptor.name = std::move(name);
    check.descriptor.ignore = ignore;
    check.descriptor.expected_failure = std::move(expected_failure);
    return check;
}
