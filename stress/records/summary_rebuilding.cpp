#include "stress/records/summary_rebuilding.hpp"

#include <exception>

#include "stress/records/record_reading.hpp"

namespace stress {

std::variant<Summary, std::string> rebuilt_summary(std::string_view file_text) {
    const auto campaign_line = first_object(file_text, "campaign");
    if (!campaign_line) return std::string("no summary object and no campaign object to rebuild it from");
    // Only the last line may be torn (by a kill mid-write); a run missing elsewhere would be miscounted.
    for (const auto& line : unreadable_lines(file_text)) {
        if (!line.last) {
            return "no summary object, and line " + std::to_string(line.number) + " (" + line.reason +
                   ") is not the last: the summary cannot be rebuilt";
        }
    }
    try {
        const Campaign campaign = campaign_from_line(*campaign_line);
        Summary summary = empty_summary(campaign);
        summary.end.interrupted = true;
        for (const auto& run : read_runs(file_text)) count_run(summary, run);
        return summary;
    } catch (const std::exception& error) {
        return std::string("malformed campaign or run object: ") + error.what();
    }
}

namespace {

// Whether two counts agree kind by kind, whatever they say of contention.
bool same_kinds(const ClassCounts& a, const ClassCounts& b) {
    for (const RunClass run_class : all_run_classes) {
        if (a[run_class] != b[run_class]) return false;
    }
    return true;
}

// A summary written before contention was counted gets it from the file's
// run objects, counted as a campaign counts them, when they are the runs the
// summary counts.
void count_contention_from_runs(Summary& summary, std::string_view file_text) {
    const auto rebuilt = rebuilt_summary(file_text);
    const auto* runs = std::get_if<Summary>(&rebuilt);
    if (!runs || !same_kinds(runs->tally.totals(), summary.tally.totals())) return;
    if (summary.rows && !runs->rows) return;
    summary.tally = runs->tally;
    if (summary.rows) summary.rows = runs->rows;
    summary.contention_known = true;
}

}  // namespace

std::variant<Summary, std::string> read_summary(std::string_view file_text) {
    const auto last = last_object(file_text, "summary");
    if (!last) return rebuilt_summary(file_text);
    try {
        Summary summary = summary_from_line(*last);
        if (!summary.contention_known) count_contention_from_runs(summary, file_text);
        return summary;
    } catch (const std::exception& error) {
        return std::string("malformed summary object: ") + error.what();
    }
}

}  // namespace stress
