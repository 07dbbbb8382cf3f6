// Expansion of parameterized capability strings: "%" sequences that push
// parameters, variables and constants, compute on an integer stack, branch
// with "%?" ... "%t" ... "%e" ... "%;", and print numbers as printf would.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace runner {

// Expands `capability` with up to nine integer parameters (those not given
// are 0; any past the ninth are ignored). Variables start at 0 in every call.
// Errors have kind InvalidData and say what was wrong ("stack is empty",
// "bad param number", ...).
//
// Cases the format leaves open: a division or remainder by zero pushes 0, and
// the smallest integer divided by -1 wraps to itself (remainder 0); "%s" fails,
// as there are no string parameters ("a non-str was used with %s"); a width or
// precision above 65535 fails with "format width overflow" / "format precision
// overflow". A "%" sequence cut off by the end of the string ends the
// expansion with what was written so far.
platform::Result<std::string> expand_capability(std::string_view capability,
                                                std::span<const std::int32_t> parameters = {});

}  // namespace runner
