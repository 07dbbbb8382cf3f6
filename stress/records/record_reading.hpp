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

// Each line of a --json file is parsed as a JSON object and known by its
// "type" member, whatever its spacing and key order; blank lines are passed over.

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

// A line that is not a JSON object with a "type" text member: a line torn by
// a kill mid-write, or an edit gone wrong. Numbered from 1; `last`: it is the
// last line that is not blank (where a killed campaign leaves a torn one).
struct UnreadableLine {
    std::size_t number = 0;
    std::string reason;  // "not JSON", "not a JSON object", "no \"type\" member"
    bool last = false;
};
std::vector<UnreadableLine> unreadable_lines(std::string_view file_text);

// "'FILE' line 7: not JSON".
std::string unreadable_text(const std::string& file, const UnreadableLine& line);

// The run object with this index among the lines of a --json file, as a
// replay needs it, or why there is none (naming an unreadable line, which
// may have held it).
std::variant<RecordedRun, std::string> recorded_run(std::string_view file_text, std::uint64_t index);

}  // namespace stress
