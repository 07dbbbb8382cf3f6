/*
 * Writes one run's body, outputs and JSON object into a folder named after the run's index, such
 * as run-7, and returns the first platform error it meets.
 */
#include "stress/kept_run.hpp"

#include "platform/files.hpp"
#include "stress/json_records.hpp"

namespace stress {

platform::Status keep_run(const std::string& directory, const RunRecord& record) {
    const std::string folder = platform::join_path(directory, "run-" + std::to_string(record.index));
    if (auto made = platform::create_directories(folder); !made) return made;
    const std::pair<const char*, std::string> files[] = {{"body.txt", record.observation.body + "\n"},
                                                         {"stream.txt", record.observation.stream_output},
                                                         {"hook-check.txt", record.observation.hook_output},
                                                         {"run.json", run_json(record) + "\n"}};
    // Stops at the first failed write; files written before it stay in the folder.
    for (const auto& [name, text] : files) {
        if (auto written = platform::write_file(platform::join_path(folder, name), text); !written) return written;
    }
    return platform::success();
}

}  // namespace stress
