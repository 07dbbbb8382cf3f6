/*
 * Turns the command line into one of the program's modes and returns that mode's status. Help and
 * usage errors are settled first, and the remaining case holds the options that pick between
 * replay, merge and campaign.
 */
#include "stress/stress_main.hpp"

#include <thread>

#include "platform/console.hpp"
#include "platform/process/own_process.hpp"
#include "stress/help_text.hpp"
#include "stress/merge_mode.hpp"
#include "stress/mode_setup.hpp"
#include "stress/options.hpp"
#include "stress/replay_mode.hpp"
#include "stress/report/campaign_report.hpp"
#include "stress/report/replay_text.hpp"
#include "stress/run_mode.hpp"

namespace stress {

int stress_main(const std::vector<std::string>& arguments, const std::string& product) {
    // Done before parsing, so the replay program is set whichever mode runs; if the path is
    // unavailable, the setting is left alone.
    if (auto program = platform::current_executable_path()) set_replay_program(*program);
    const auto parsed = parse_stress_command_line(arguments, std::thread::hardware_concurrency());
    if (std::holds_alternative<ShowHelp>(parsed)) {
        (void)platform::write_stdout(stress_help_text());
        return exit_no_violation;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) return error_status(error->message);
    const auto& options = std::get<StressOptions>(parsed);
    // A replay file wins over merge files; a campaign runs only when neither is given.
    if (options.replay_file) return replay_recorded_run(options, product);
    return options.merge_files.empty() ? run_campaign(options, arguments, product) : merge_shards(options);
}

}  // namespace stress
