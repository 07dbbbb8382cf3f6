#include "stress/stress_main.hpp"

#include <fstream>
#include <thread>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/terminal_width.hpp"
#include "race_check/child_bound.hpp"
#include "runner/failure/failure.hpp"
#include "stress/binomial_bound.hpp"
#include "stress/campaign_recorder.hpp"
#include "stress/options.hpp"
#include "stress/replay.hpp"
#include "stress/scheduled_runs.hpp"
#include "stress/stress_runs.hpp"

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

// The outputs a campaign or a merge writes, each tried before anything runs:
// the --json file opened, the --svg and --html files written empty. The
// first that cannot be written, or none.
std::optional<std::string> open_outputs(const StressOptions& options, std::optional<std::ofstream>& json,
                                        CampaignOutputs& outputs) {
    if (options.json_file) {
        json.emplace(*options.json_file, std::ios::binary | std::ios::trunc);
        if (!*json) return "cannot write '" + *options.json_file + "'";
        outputs.json = &*json;
        outputs.json_file = options.json_file;
    }
    for (const auto& file : {options.svg_file, options.html_file}) {
        if (!file) continue;
        if (auto written = platform::write_file(*file, ""); !written) {
            return "cannot write '" + *file + "': " + written.error().describe();
        }
    }
    outputs.svg_file = options.svg_file;
    outputs.html_file = options.html_file;
    return std::nullopt;
}

// "merging 2 shards: a.json (campaign 2026..., seed 11), b.json (...)".
std::string shards_line(const std::vector<Shard>& shards) {
    std::string line =
        "stream_hook_race_stress: merging " + grouped(shards.size()) + (shards.size() == 1 ? " shard:" : " shards:");
    for (std::size_t i = 0; i < shards.size(); ++i) {
        line += (i ? ", " : " ") + shards[i].file;
        const auto& campaigns = shards[i].summary.campaigns;
        for (const auto& campaign : campaigns)
            line += " (campaign " + campaign.id + ", seed " + std::to_string(campaign.seed) + ")";
        if (shards[i].summary.end.interrupted) line += " [interrupted]";
    }
    return line + "\n";
}

// The first violations and a clean run among the shards' run records.
void note_runs(const std::vector<Shard>& shards, const std::vector<std::string>& texts, CampaignReport& report) {
    for (std::size_t i = 0; i < shards.size(); ++i) {
        if (shards[i].summary.campaigns.empty()) continue;
        for (auto& run : read_runs(texts[i])) {
            const NotedRun noted{run, shards[i].summary.campaigns.front(), "", shards[i].file};
            if (is_violation(run.run_class) && report.first_violations.size() < violations_reported) {
                report.first_violations.push_back(noted);
            } else if (!report.clean_run &&
                       (run.run_class == RunClass::ViaStream || run.run_class == RunClass::ViaHookCheck)) {
                report.clean_run = noted;
            }
        }
    }
}

int merge(const StressOptions& options) {
    std::vector<Shard> shards;
    std::vector<std::string> texts;
    for (const auto& file : options.merge_files) {
        auto text = platform::read_file(file);
        if (!text) return error_status("cannot read '" + file + "': " + text.error().describe());
        auto summary = read_summary(text.value());
        if (auto* reason = std::get_if<std::string>(&summary)) return error_status("'" + file + "': " + *reason);
        shards.push_back({file, std::move(std::get<Summary>(summary))});
        texts.push_back(std::move(text.value()));
    }
    std::vector<std::string> warnings;
    auto merged = merge_summaries(shards, warnings);
    if (auto* reason = std::get_if<std::string>(&merged)) return error_status(*reason);
    // Opened only now: an output may name one of the files just read.
    std::optional<std::ofstream> json;
    CampaignOutputs outputs;
    if (auto refused = open_outputs(options, json, outputs)) return error_status(*refused);
    for (const auto& warning : warnings) (void)platform::write_stderr("warning: " + warning + "\n");
    CampaignReport report{shards_line(shards), std::move(std::get<Summary>(merged)), {}, {}};
    note_runs(shards, texts, report);
    (void)platform::write_stdout(report.plan);
    return finish_report(report, outputs);
}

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

StressPlan plan_of(const StressOptions& options, const std::string& product, std::uint64_t seed,
                   std::chrono::seconds child_bound) {
    StressPlan plan;
    plan.product = product;
    plan.timings.child_bound = child_bound;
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

// The bound on each child run: --timeout, else the variable, else the default.
std::variant<std::chrono::seconds, std::string> child_bound_of(const StressOptions& options) {
    if (options.timeout) return *options.timeout;
    std::chrono::seconds bound{};
    runner::set_failure_hook(quiet_failure_hook);
    const auto failure = runner::catch_failure([&] { bound = race_check::child_bound_from_environment(); });
    if (failure) return failure->text.value_or(failure->type_name);
    return bound;
}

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
    return campaign;
}

int run(const StressOptions& options, const std::vector<std::string>& arguments, const std::string& built_in) {
    const std::string product = options.product.value_or(built_in);
    if (!platform::regular_file_size(product)) return error_status("the product '" + product + "' is not a file");
    const auto bound = child_bound_of(options);
    if (const auto* reason = std::get_if<std::string>(&bound)) return error_status(*reason);
    const auto drawn = platform::system_random();
    if (!drawn) return error_status("cannot draw a seed: " + drawn.error().describe());
    const StressPlan plan =
        plan_of(options, product, options.seed.value_or(drawn.value()), std::get<std::chrono::seconds>(bound));
    const Campaign campaign = campaign_of(plan, arguments, static_cast<std::uint32_t>(drawn.value() >> 32));

    std::optional<std::ofstream> json;
    CampaignOutputs outputs;
    if (auto refused = open_outputs(options, json, outputs)) return error_status(*refused);
    if (options.keep_directory) {
        outputs.keep_folder = platform::join_path(*options.keep_directory, campaign.id);
        if (auto made = platform::create_directories(*outputs.keep_folder); !made) {
            return error_status("cannot keep runs in '" + *options.keep_directory + "': " + made.error().describe());
        }
    }
    if (json) {
        *json << campaign_json(campaign) << "\n" << std::flush;
        if (!*json) return error_status("cannot write '" + *options.json_file + "'");
    }
    const std::string plan_text = plan_line(plan, campaign);
    (void)platform::write_stdout(plan_text);

    runner::set_failure_hook(quiet_failure_hook);
    ProgressSnapshot progress;
    progress.total = plan.runs;
    progress.duration = plan.duration;
    ProgressLine line(
        platform::stderr_is_terminal(), [](std::string_view text) { (void)platform::write_stderr(text); },
        platform::stderr_terminal_columns().value_or(80));
    CampaignRecorder recorder(campaign, plan_text, outputs, line, progress, plan.fail_fast);
    // On SIGINT, SIGTERM or SIGHUP: no new run, and the report of the runs
    // recorded so far; the process then ends by the signal.
    const platform::InterruptCleanup on_interrupt([&recorder] { (void)recorder.finish(true); });

    const auto started = Clock::now();
    const RunFunction planned_run = campaign_runs(plan);
    const RunFunction counted_run = [&](std::uint64_t index) {
        recorder.started();
        return planned_run(index);
    };
    const PlanCallbacks callbacks{[&](const RunRecord& record) { recorder.record(record); },
                                  [&] { recorder.tick(Clock::now() - started); }, [&] { return recorder.stopping(); }};
    const auto ran = run_plan(plan, counted_run, callbacks);
    if (!ran) (void)platform::write_stderr("error: " + ran.error().describe() + "\n");
    const auto status = recorder.finish(false);
    // Finished by the interrupt: this thread waits for the process to end by its signal.
    return status.value_or(exit_usage);
}

// Reruns one recorded run's schedule and says how often its outcome came again.
int replay(const StressOptions& options, const std::string& built_in) {
    const std::string product = options.product.value_or(built_in);
    if (!platform::regular_file_size(product)) return error_status("the product '" + product + "' is not a file");
    const auto bound = child_bound_of(options);
    if (const auto* reason = std::get_if<std::string>(&bound)) return error_status(*reason);
    const auto text = platform::read_file(*options.replay_file);
    if (!text) return error_status("cannot read '" + *options.replay_file + "': " + text.error().describe());
    const auto recorded = recorded_run(text.value(), options.replay_index);
    if (const auto* reason = std::get_if<std::string>(&recorded)) {
        return error_status("'" + *options.replay_file + "': " + *reason);
    }
    const auto& run = std::get<RecordedRun>(recorded);
    const StressPlan plan = plan_of(options, product, run.schedule.seed, std::get<std::chrono::seconds>(bound));
    (void)platform::write_stdout(replay_plan_line(*options.replay_file, run, *plan.runs, plan.parallel));
    runner::set_failure_hook(quiet_failure_hook);
    ClassCounts counts;
    const PlanCallbacks callbacks{[&](const RunRecord& record) { counts.add(record.run_class); }, [] {}, {}};
    if (auto ran = run_plan(plan, replayed_runs(plan, run.schedule), callbacks); !ran) {
        return error_status(ran.error().describe());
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
    return options.merge_files.empty() ? run(options, arguments, product) : merge(options);
}

}  // namespace stress
