#include "stress/records/summary_rebuilding.hpp"

#include <exception>
#include <optional>

namespace stress {

std::variant<Summary, std::string> rebuilt_summary(const RecordLines& file) {
    std::optional<Campaign> campaign;
    std::optional<std::string> malformed;  // what is wrong with the campaign object there is
    try {
        campaign = file.first_campaign();
    } catch (const std::exception& error) {
        malformed = error.what();
    }
    if (!campaign && !malformed) return std::string("no summary object and no campaign object to rebuild it from");
    // Only the last line may be torn (by a kill mid-write); a run missing elsewhere would be miscounted.
    for (const auto& line : file.unreadable()) {
        if (!line.last) {
            return "no summary object, and line " + std::to_string(line.number) + " (" + line.reason +
                   ") is not the last: the summary cannot be rebuilt";
        }
    }
    if (malformed) return "malformed campaign or run object: " + *malformed;
    try {
        Summary summary = empty_summary(*campaign);
        summary.end.interrupted = true;
        for (const auto& run : file.runs()) count_run(summary, run);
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
void count_contention_from_runs(Summary& summary, const RecordLines& file) {
    const auto rebuilt = rebuilt_summary(file);
    const auto* runs = std::get_if<Summary>(&rebuilt);
    if (!runs || !same_kinds(runs->tally.totals(), summary.tally.totals())) return;
    if (summary.rows && !runs->rows) return;
    summary.tally = runs->tally;
    if (summary.rows) summary.rows = runs->rows;
    summary.contention_known = true;
}

}  // namespace

std::variant<Summary, std::string> read_summary(const RecordLines& file) {
    std::optional<Summary> last;
    try {
        last = file.last_summary();
    } catch (const std::exception& error) {
        return std::string("malformed summary object: ") + error.what();
    }
    if (!last) return rebuilt_summary(file);
    if (!last->contention_known) count_contention_from_runs(*last, file);
    return std::move(*last);
}

}  // namespace stress
