// A --json file's summary: its last summary object or, when its campaign was
// killed before writing one, the summary rebuilt from its campaign and run
// objects.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "stress/records/record_lines.hpp"
#include "stress/report/summary.hpp"

namespace stress {

// The summary of a campaign killed before it wrote one: its campaign object's
// campaign and the counts of its run objects, marked interrupted; or why it
// cannot be rebuilt (no campaign object, or a line that cannot be read other
// than the last, which a kill mid-write may have torn).
std::variant<Summary, std::string> rebuilt_summary(const RecordLines& file);

// The last summary object among the lines of a --json file; without one, the
// rebuilt summary; or why there is neither. A summary written before the runs
// in which the claims met were counted gets them from the file's run objects
// when those are the runs it counts; else it says it does not know them.
std::variant<Summary, std::string> read_summary(const RecordLines& file);

}  // namespace stress
