// Numbers in the machine-readable reports: the shortest decimal that reads
// back as the same 64-bit floating value, written in plain positional form.
#pragma once

#include <chrono>
#include <string>

namespace runner {

// The shortest digits that read back as `value`, with no exponent, no trailing
// zeros and no fractional part when the value is whole: 3 is "3", 0.0015 is
// "0.0015", 1e-9 is "0.000000001", 1e21 is "1000000000000000000000".
// A negative value starts with "-"; infinities and NaN are "inf", "-inf", "nan".
std::string plain_decimal(double value);

// A duration in seconds (whole seconds plus the nanoseconds divided by 10^9),
// in the form of plain_decimal.
std::string seconds_decimal(std::chrono::nanoseconds duration);

}  // namespace runner
