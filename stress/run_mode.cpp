/*
 * Carries one stress campaign from parsed options to an exit status. The options become a plan and
 * a campaign description, the outputs are probed and opened, and the plan's runs are then fed to a
 * recorder that also drives the progress line. Setup steps that fail return a status before the
 * first run starts. From then on the recorder is the shared state: the run function, the plan's
 * callbacks and the interrupt cleanup all go through it, and its finish gives the final status.
 */
#include "stress/run_mode.hpp"

#include <fstream>
#include <optional>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process/interrupts.hpp"
#include "platform/terminal_width.hpp"
#include "stress/mode_setup.hpp"
#include "stress/plan/strategy_runs.hpp"
#include "stress/plan/worker_pool.hpp"
#include "stress/records/campaign_codec.hpp"
#include "stress/records/campaign_recorder.hpp"
#include "stress/records/types/campaign.hpp"
#include "stress/report/binomial_bound.hpp"
#include "stress/report/progress_line.hpp"

namespace stress {

namespace {

// A run count takes precedence over a duration; without a count the duration is dereferenced
// unchecked, so a plan must carry one of the two. The gap is named only for the uniform strategy.
std::string plan_line(const StressPlan& plan, const Campaign& campaign) {
    const std::string amount = plan.runs ? grouped(*plan.runs) + (*plan.runs == 1 ? " run" : " runs")
                                         : "runs for " + time_text(*plan.duration);
    const std::string gap = plan.strategy == Strategy::Uniform ? ", gap " + std::to_string(plan.gap.min_ms) + ".." +
                                                                     std::to_string(plan.gap.max_ms) + " ms"
                                                               : "";
    return "stream_hook_race_stress: " + amount + ", " + std::to_string(plan.parallel) + " at once, strategy " +
           std::string(strategy_name(plan.strategy)) + gap + ", seed " + std::to_string(plan.seed) + ", campaign " +
           campaign.id + "\n";
}

// The clock is read once, so the id and the recorded start time agree. The program's name is put
// back in front of the arguments, which come without it, so that the recorded command line is
// complete.
Campaign campaign_of(const StressPlan& plan, const std::vector<std::string>& arguments, std::uint32_t random) {
    const auto now = std::chrono::system_clock::now();
    Campaign campaign;
    campaign.id = campaign_id(now, random);
    campaign.seed = plan.seed;
    campaign.strategy = strategy_name(plan.strategy);
    std::vector<std::string> words{"stream_hook_race_stress"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    campaign.command_line = shell_command(words);
    campaign.product = plan.product;
    campaign.started = utc_text(now);
    campaign.gap = plan.gap;
    campaign.environment = product_environment();
    return campaign;
}

}  // namespace

int run_campaign(const StressOptions& options, const std::vector<std::string>& arguments, const std::string& built_in) {
    const auto target = run_target(options, built_in);
    if (const auto* status = std::get_if<int>(&target)) return *status;
    const RunTarget& against = std::get<RunTarget>(target);
    // Drawn even when the options give a seed, since the campaign id needs random bits too:
    // repeating a seed repeats the plan's seed but not the id's random part.
    const auto drawn = platform::system_random();
    if (!drawn) return error_status("cannot draw a seed: " + drawn.error().describe());
    const auto strategy = chosen_strategy(options);
    if (const auto* status = std::get_if<int>(&strategy)) return *status;
    StressPlan plan = plan_of(options, against.product, options.seed.value_or(drawn.value()), against.child_bound);
    plan.strategy = std::get<Strategy>(strategy);
    plan.keep_product_files = options.keep_directory.has_value();
    // The id takes the upper half of the draw: 0x1122334455667788 gives 0x11223344.
    const Campaign campaign = campaign_of(plan, arguments, static_cast<std::uint32_t>(drawn.value() >> 32));

    std::optional<std::string> keep_folder;
    // A subfolder named by the campaign id, so campaigns given the same keep directory do not
    // share a folder.
    if (options.keep_directory) keep_folder = platform::join_path(*options.keep_directory, campaign.id);
    // Every output is tried before any is written: a start that fails leaves the last campaign's files as they were.
    if (auto refused = probe_outputs(options, keep_folder)) return error_status(*refused);
    const std::string plan_text = plan_line(plan, campaign);
    if (auto refused = write_stdout_checked(plan_text)) return error_status(*refused);

    std::optional<std::ofstream> json;
    CampaignOutputs outputs;
    outputs.keep_folder = keep_folder;  // made at the first run kept
    if (auto refused = open_outputs(options, json, outputs)) return error_status(*refused);
    // The campaign's description goes out as the first line and is flushed, so a file that cannot
    // be written ends the start here and not after hours of runs.
    if (json) {
        *json << campaign_json(campaign) << "\n" << std::flush;
        if (!*json) return error_status("cannot write '" + *options.json_file + "'");
    }

    quiet_run_failures();
    ProgressSnapshot progress;
    progress.total = plan.runs;
    progress.duration = plan.duration;
    // Falls back to 80 columns where the terminal's width is unknown.
    ProgressLine line(
        platform::stderr_is_terminal(), [](std::string_view text) { (void)platform::write_stderr(text); },
        platform::stderr_terminal_columns().value_or(80));
    CampaignRecorder recorder(campaign, plan_text, outputs, line, progress, plan.fail_fast, options.all_violations);
    // On SIGINT, SIGTERM or SIGHUP: no new run, and the report of the runs
    // recorded so far; the process then ends by the signal.
    const platform::InterruptCleanup on_interrupt([&recorder] { (void)recorder.finish(true); });

    // The ticks measure elapsed time from here, so setup and probing do not count.
    const auto started = Clock::now();
    const RunFunction planned_run = campaign_runs(plan);
    // Counts the run as started before it executes, so its start is known to the recorder ahead of
    // its record.
    const RunFunction counted_run = [&](std::uint64_t index) {
        recorder.started();
        return planned_run(index);
    };
    const PlanCallbacks callbacks{[&](const RunRecord& record) { recorder.record(record); },
                                  [&] { recorder.tick(Clock::now() - started); }, [&] { return recorder.stopping(); }};
    // A plan that fails is reported on stderr, yet the recorder is still finished, so the status
    // comes from what was recorded.
    const auto ran = run_plan(plan, counted_run, callbacks);
    if (!ran) (void)platform::write_stderr("error: " + ran.error().describe() + "\n");
    const auto status = recorder.finish(false);
    // Finished by the interrupt: this thread waits for the process to end by its signal.
    return status.value_or(exit_usage);
}

}  // namespace stress
