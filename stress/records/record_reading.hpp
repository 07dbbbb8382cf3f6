// Reading a --json file back: its objects by type, the campaign and summary
// objects as records, its runs, and one run's schedule for a replay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stress/records/types/campaign.hpp"
#include "stress/records/types/run_record.hpp"
#include "stress/report/summary.hpp"

namespace stress {

// The first or the last line of the file that holds an object of the given
// type ("campaign", "run", "summary"); none when no line does.
std::optional<std::string_view> first_object(std::string_view file_text, std::string_view type);
std::optional<std::string_view> last_object(std::string_view file_text, std::string_view type);

// The campaign of a campaign object's line; throws a std::exception naming
// what is malformed.
Campaign campaign_from_line(std::string_view line);

// The summary of a summary object's line; throws a std::exception naming
// what is malformed (a bucket that does not fit the gap range among them).
Summary summary_from_line(std::string_view line);

// The run objects of a --json file, back as records (observation, timeline,
// class); a line that cannot be read (cut short by a kill) is left out.
std::vector<RunRecord> read_runs(std::string_view file_text);

// The run object with this index among the lines of a --json file, as a
// replay needs it, or why there is none.
std::variant<RecordedRun, std::string> recorded_run(std::string_view file_text, std::uint64_t index);

}  // namespace stress
