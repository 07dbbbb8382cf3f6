// The stress program: parses its command line, then runs the plan (or merges
// summaries) and reports. Returns the exit status: 0 no violation seen,
// 1 one seen, 2 a usage error or an output that cannot be written.
#pragma once

#include <string>
#include <vector>

namespace stress {

inline constexpr int exit_no_violation = 0;
inline constexpr int exit_violation = 1;
inline constexpr int exit_usage = 2;

// `arguments`: those after the program's name; `product`: the product's executable.
int stress_main(const std::vector<std::string>& arguments, const std::string& product);

}  // namespace stress
