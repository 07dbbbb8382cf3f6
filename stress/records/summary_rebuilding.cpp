/*
 * Gets a summary out of a file's text, preferring the last one written and otherwise counting the
 * runs again. Parsing errors arrive as exceptions and leave as the string alternative of the
 * result.
 */
#include "stress/records/summary_rebuilding.hpp"

#include <exception>

#include "stress/records/record_reading.hpp"

namespace stress {

std::variant<Summary, std::string> rebuilt_summary(std::string_view file_text) {
    const auto campaign_line = first_object(file_text, "campaign");
    if (!campaign_line) return std::string("no summary object and no campaign object to rebuild it from");
    // Only the last line may be torn (by a kill mid-write); a run missing elsewhere would be miscounted.
    for (const auto& line : unreadable_lines(file_text)) {
        // read_runs leaves out unreadable lines without a word, so this check has to come before
        // the counting. Of ten lines, a torn tenth is accepted, while a torn sixth is refused by
        // number.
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

std::variant<Summary, std::string> read_summary(std::string_view file_text) {
    const auto last = last_object(file_text, "summary");
    if (!last) return rebuilt_summary(file_text);
    try {
        // A malformed summary is reported as such; it does not fall back to rebuilding.
        return summary_from_line(*last);
    } catch (const std::exception& error) {
        return std::string("malformed summary object: ") + error.what();
    }
}

}  // namespace stress
