#include "stress/stress_main.hpp"

#include <fstream>
#include <thread>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "runner/failure/failure.hpp"
#include "stress/final_table.hpp"
#include "stress/json_records.hpp"
#include "stress/kept_run.hpp"
#include "stress/options.hpp"
#include "stress/progress_line.hpp"
#include "stress/replay.hpp"
#include "stress/scheduled_runs.hpp"
#include "stress/stress_runs.hpp"
#include "stress/svg_chart.hpp"

namespace stress {

namespace {

// Writes "error: <message>" to standard error; the status of a usage error
// or of an output that cannot be written.
int error_status(const std::string& message) {
    (void)platform::write_stderr("error: " + message + "\n");
    return exit_usage;
}

// A run's failure is a result to count, not a message to print: its text is
// kept in the run's record instead.
void quiet_failure_hook(const runner::FailureInfo&) {}

// Writes the table (and `after_table`), and the summary and chart when asked; the exit status.
int finish(const Summary& summary, const StressOptions& options, std::ofstream* json,
           const std::string& after_table = {}) {
    (void)platform::write_stdout(final_table(summary.tally) + after_table);
    if (json) {
        *json << summary_json(summary) << "\n" << std::flush;
        if (!*json) return error_status("cannot write '" + *options.json_file + "'");
    }
    if (options.svg_file) {
        if (auto written = platform::write_file(*options.svg_file, svg_chart(summary.tally)); !written) {
            return error_status("cannot write '" + *options.svg_file + "': " + written.error().describe());
        }
    }
    return summary.tally.totals().violations() > 0 ? exit_violation : exit_no_violation;
}

// Opens the --json file for writing when one is asked for; false when it cannot be.
bool open_json(const StressOptions& options, std::optional<std::ofstream>& json) {
    if (!options.json_file) return true;
    json.emplace(*options.json_file, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(*json);
}

int merge(const StressOptions& options) {
    std::vector<Summary> shards;
    for (const auto& file : options.merge_files) {
        const auto text = platform::read_file(file);
        if (!text) return error_status("cannot read '" + file + "': " + text.error().describe());
        auto summary = read_summary(text.value());
        if (auto* reason = std::get_if<std::string>(&summary)) return error_status("'" + file + "': " + *reason);
        shards.push_back(std::move(std::get<Summary>(summary)));
    }
    auto merged = merge_summaries(shards);
    if (auto* reason = std::get_if<std::string>(&merged)) return error_status(*reason);
    std::optional<std::ofstream> json;
    if (!open_json(options, json)) return error_status("cannot write '" + *options.json_file + "'");
    return finish(std::get<Summary>(merged), options, json ? &*json : nullptr);
}

std::string plan_line(const StressPlan& plan) {
    const std::string amount =
        plan.runs ? std::to_string(*plan.runs) + " runs" : "runs for " + time_text(*plan.duration);
    const std::string gap = plan.strategy == Strategy::Uniform ? ", gap " + std::to_string(plan.gap.min_ms) + ".." +
                                                                     std::to_string(plan.gap.max_ms) + " ms"
                                                               : "";
    return "stream_hook_race_stress: " + amount + ", " + std::to_string(plan.parallel) + " at once, strategy " +
           std::string(strategy_name(plan.strategy)) + gap + ", seed " + std::to_string(plan.seed) + "\n";
}

StressPlan plan_of(const StressOptions& options, const std::string& product, std::uint64_t seed) {
    StressPlan plan;
    plan.product = product;
    plan.parallel = options.parallel;
    plan.strategy = options.strategy;
    plan.gap = options.gap;
    plan.fail_fast = options.fail_fast;
    plan.seed = seed;
    if (options.duration) {
        plan.duration = *options.duration;
    } else {
        plan.runs = options.runs;
    }
    return plan;
}

int run(const StressOptions& options, const std::string& product) {
    std::uint64_t seed = options.seed.value_or(0);
    if (!options.seed) {
        const auto drawn = platform::system_random();
        if (!drawn) return error_status("cannot draw a seed: " + drawn.error().describe());
        seed = drawn.value();
    }
    const StressPlan plan = plan_of(options, product, seed);

    std::optional<std::ofstream> json;
    if (!open_json(options, json)) return error_status("cannot write '" + *options.json_file + "'");
    (void)platform::write_stdout(plan_line(plan));

    runner::set_failure_hook(quiet_failure_hook);
    Summary summary{GapTally(plan.gap), {plan.seed}};
    ProgressSnapshot progress;
    progress.total = plan.runs;
    progress.duration = plan.duration;
    ProgressLine line(platform::stderr_is_terminal(),
                      [](std::string_view text) { (void)platform::write_stderr(text); });
    const auto started = Clock::now();
    std::optional<RunRecord> first_violation;

    const auto finished = [&](const RunRecord& record) {
        if (is_violation(record.run_class) && (!first_violation || record.index < first_violation->index)) {
            first_violation = record;
        }
        summary.tally.add(static_cast<std::uint32_t>(record.gap.count()), record.run_class);
        progress.counts.add(record.run_class);
        ++progress.done;
        if (json) *json << run_json(record) << "\n" << std::flush;
        if (options.keep_directory && is_violation(record.run_class)) {
            if (auto kept = keep_run(*options.keep_directory, record); !kept) {
                (void)platform::write_stderr("warning: cannot keep run " + std::to_string(record.index) + ": " +
                                             kept.error().describe() + "\n");
            }
        }
    };
    const auto tick = [&] {
        progress.elapsed = Clock::now() - started;
        line.show(progress);
    };
    if (auto ran = run_plan(plan, campaign_runs(plan), finished, tick); !ran) {
        return error_status("cannot start a run thread: " + ran.error().describe());
    }
    line.finish();
    return finish(summary, options, json ? &*json : nullptr,
                  first_violation ? replay_hint(options.json_file, *first_violation) : "");
}

// Reruns one recorded run's schedule and says how often its outcome came again.
int replay(const StressOptions& options, const std::string& product) {
    const auto text = platform::read_file(*options.replay_file);
    if (!text) return error_status("cannot read '" + *options.replay_file + "': " + text.error().describe());
    const auto recorded = recorded_run(text.value(), options.replay_index);
    if (const auto* reason = std::get_if<std::string>(&recorded)) {
        return error_status("'" + *options.replay_file + "': " + *reason);
    }
    const auto& run = std::get<RecordedRun>(recorded);
    StressPlan plan = plan_of(options, product, run.schedule.seed);
    (void)platform::write_stdout(replay_plan_line(*options.replay_file, run, *plan.runs, plan.parallel));
    runner::set_failure_hook(quiet_failure_hook);
    ClassCounts counts;
    if (auto ran = run_plan(
            plan, replayed_runs(plan, run.schedule), [&](const RunRecord& record) { counts.add(record.run_class); },
            [] {});
        !ran) {
        return error_status("cannot start a run thread: " + ran.error().describe());
    }
    (void)platform::write_stdout(replay_result_line(run.run_class, counts));
    return counts.violations() > 0 ? exit_violation : exit_no_violation;
}

}  // namespace

int stress_main(const std::vector<std::string>& arguments, const std::string& product) {
    const auto parsed = parse_stress_command_line(arguments, std::thread::hardware_concurrency());
    if (std::holds_alternative<ShowHelp>(parsed)) {
        (void)platform::write_stdout(stress_help_text());
        return exit_no_violation;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) return error_status(error->message);
    const auto& options = std::get<StressOptions>(parsed);
    if (options.replay_file) return replay(options, product);
    return options.merge_files.empty() ? run(options, product) : merge(options);
}

}  // namespace stress
