/*
 * Finds one recorded run in a file of JSON lines and words the two texts printed around its
 * replay. Every failure in the search comes back as the string side of the variant, so the caller
 * tests for that before it takes the run.
 */
#include "stress/replay.hpp"

#include <nlohmann/json.hpp>

#include "stress/options.hpp"

namespace stress {

std::variant<RecordedRun, std::string> recorded_run(std::string_view file_text, std::uint64_t index) {
    // Run objects begin the same way every time (see run_json).
    const std::string start = R"({"type":"run","index":)" + std::to_string(index) + ",";
    for (std::size_t at = 0; at < file_text.size();) {
        // A last line without a newline ends at the text's size, and the next start then lies past
        // it and ends the loop.
        const auto end = std::min(file_text.find('\n', at), file_text.size());
        const auto line = file_text.substr(at, end - at);
        at = end + 1;
        // The comma closing the prefix keeps index 1 from matching 12, and other lines are passed
        // over without being parsed.
        if (!line.starts_with(start)) continue;
        std::string reason;
        const auto schedule = schedule_from_run_json(line, reason);
        if (!schedule) return "run " + std::to_string(index) + ": " + reason;
        std::optional<RunClass> run_class;
        try {
            run_class = class_from_name(nlohmann::json::parse(line).at("class").get<std::string>());
        } catch (const std::exception&) {}
        // Broken JSON, a missing or non-string class and an unknown name all end here.
        if (!run_class) return "run " + std::to_string(index) + ": no known class";
        return RecordedRun{*schedule, *run_class};
    }
    return "no run with index " + std::to_string(index);
}

std::string replay_plan_line(const std::string& file, const RecordedRun& run, std::uint64_t times, unsigned parallel) {
    return "stream_hook_race_stress: replaying run " + std::to_string(run.schedule.index) + " of " + file + " " +
           std::to_string(times) + " times, " + std::to_string(parallel) + " at once (" +
           std::string(strategy_name(run.schedule.strategy)) + " schedule, seed " + std::to_string(run.schedule.seed) +
           ": " + schedule_text(run.schedule.scenario) + ")\n";
}

std::string replay_result_line(RunClass recorded, const ClassCounts& counts) {
    std::string line = "reproduced " + std::to_string(counts[recorded]) + " of " + std::to_string(counts.total()) +
                       " times (" + std::string(class_name(recorded)) + ")";
    const char* separator = "; ";
    for (const RunClass run_class : all_run_classes) {
        // With 7 via_stream and 3 lost against a recorded lost: "reproduced 3 of 10 times (lost);
        // via_stream 7, lost 3".
        if (counts[run_class] == 0) continue;
        line += separator + std::string(class_name(run_class)) + " " + std::to_string(counts[run_class]);
        separator = ", ";
    }
    return line + "\n";
}

}  // namespace stress
