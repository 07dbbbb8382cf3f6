// The stress program: parses its command line and hands it to the mode it
// asks for: a campaign (run_mode.hpp), a replay (replay_mode.hpp) or a merge
// (merge_mode.hpp). Returns the exit status: 0 no violation seen, 1 one seen,
// 2 a usage error or an output that cannot be written, 3 no run reached a
// verdict. An interrupt ends the process by its signal after the report is
// written.
#pragma once

#include <string>
#include <vector>

namespace stress {

// `arguments`: those after the program's name; `product`: the product built in.
int stress_main(const std::vector<std::string>& arguments, const std::string& product);

}  // namespace stress
