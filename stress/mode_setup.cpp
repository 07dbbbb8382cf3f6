/*
 * Turns the parsed options into what a mode works with: strategy, product, time bound, plan and
 * outputs. Problems come back in two forms. A returned string is a reason not yet printed, which
 * the caller can pass to error_status; a returned int means the message is already written and is
 * the exit status to end with. Outputs are handled in two calls: probe_outputs leaves the content
 * of existing files alone, and open_outputs later empties the JSON file.
 */
#include "stress/mode_setup.hpp"

#include <filesystem>

#include "platform/call_watch/call_watch.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "race_check/child_bound.hpp"
#include "race_check/scenario/product_invocation.hpp"
#include "runner/failure/failure.hpp"
#include "stress/report/campaign_report.hpp"

namespace stress {

namespace {

void quiet_failure_hook(const runner::FailureInfo&) {}

// Whether `file` can be written, without truncating it when it exists.
std::optional<std::string> probe_file(const std::string& file) {
    // Asked before the append below, which creates a missing file: only a file that the probe
    // itself made may be removed again.
    const bool existed = platform::path_exists(file);
    if (existed && platform::is_directory(file)) return "cannot write '" + file + "': it is a folder";
    if (!std::ofstream(file, std::ios::binary | std::ios::app)) return "cannot write '" + file + "'";
    if (!existed) (void)platform::remove_tree(file);
    return std::nullopt;
}

// Whether `folder` can be made later: the nearest part of it that exists is
// a folder in which a folder can be made.
std::optional<std::string> probe_folder(const std::string& folder, const std::string& named) {
    std::filesystem::path existing = std::filesystem::path(folder);
    // Climbs until a part exists: for "out/a/b" with only "out" present it stops at "out". A
    // relative path of which nothing exists, such as "runs", ends at the current folder. The
    // comparison with the parent stops the climb at a root, which is its own parent and would
    // otherwise loop for ever.
    while (!platform::path_exists(existing.string())) {
        if (!existing.has_parent_path() || existing.parent_path() == existing) {
            existing = ".";
            break;
        }
        existing = existing.parent_path();
    }
    if (!platform::is_directory(existing.string())) {
        return "cannot keep runs in '" + named + "': '" + existing.string() + "' is not a folder";
    }
    // The name ends in the last part of the wanted folder: for "keep/c1" the probe is
    // ".stress-probe-c1", made in "keep" if that exists.
    const std::string probe =
        platform::join_path(existing.string(), ".stress-probe-" + std::filesystem::path(folder).filename().string());
    if (auto made = platform::create_directory(probe); !made) {
        return "cannot keep runs in '" + named + "': " + made.error().describe();
    }
    (void)platform::remove_tree(probe);
    return std::nullopt;
}

}  // namespace

EnvironmentDigest product_environment() {
    return environment_digest(platform::environment_entries(), race_check::scenario_variable_names());
}

int error_status(const std::string& message) {
    (void)platform::write_stderr("error: " + message + "\n");
    return exit_usage;
}

void quiet_run_failures() { runner::set_failure_hook(quiet_failure_hook); }

std::optional<std::string> probe_outputs(const StressOptions& options, const std::optional<std::string>& keep_folder) {
    for (const auto& file : {options.json_file, options.svg_file, options.html_file, options.junit_file}) {
        if (!file) continue;
        if (auto refused = probe_file(*file)) return refused;
    }
    // The first is the path to probe, the second the name as the user gave it, for the message.
    if (keep_folder && options.keep_directory) return probe_folder(*keep_folder, *options.keep_directory);
    return std::nullopt;
}

std::optional<std::string> open_outputs(const StressOptions& options, std::optional<std::ofstream>& json,
                                        CampaignOutputs& outputs) {
    if (options.json_file) {
        json.emplace(*options.json_file, std::ios::binary | std::ios::trunc);
        if (!*json) return "cannot write '" + *options.json_file + "'";
        // Points into the caller's optional, which must outlive outputs and must not be reset or
        // filled again meanwhile.
        outputs.json = &*json;
        outputs.json_file = options.json_file;
    }
    // These three are passed on by name; no stream is opened for them here.
    outputs.svg_file = options.svg_file;
    outputs.html_file = options.html_file;
    outputs.junit_file = options.junit_file;
    return std::nullopt;
}

std::optional<std::string> write_stdout_checked(std::string_view text) {
    if (auto written = platform::write_stdout(text); !written) {
        return "cannot write to standard output: " + written.error().describe();
    }
    return std::nullopt;
}

StressPlan plan_of(const StressOptions& options, const std::string& product, std::uint64_t seed,
                   std::chrono::seconds child_bound) {
    StressPlan plan;
    plan.product = product;
    plan.timings.child_bound = child_bound;
    // Where the listener's calls are watched, a run goes on as soon as it is ready.
    plan.timings.settle_until_ready = true;
    // A listener slower to write info.json than the check's settle pause is judged, not discarded.
    plan.timings.info_wait = race_check::ScenarioTimings::slow_listener_wait;
    plan.parallel = options.parallel;
    // An unset strategy becomes Aligned here even where calls can be watched; preferring CallHold
    // is left to chosen_strategy, whose result has to be in the options by then.
    plan.strategy = options.strategy.value_or(Strategy::Aligned);
    plan.gap = options.gap;
    plan.fail_fast = options.fail_fast;
    plan.seed = seed;
    // One limit is set and the other keeps StressPlan's default; a duration wins over a number of
    // runs.
    if (options.duration) {
        plan.duration = *options.duration;
    } else {
        plan.runs = options.runs;
    }
    return plan;
}

std::variant<Strategy, int> chosen_strategy(const StressOptions& options) {
    const auto watchable = platform::CallWatch::available();
    // A strategy asked for by name is refused when it cannot work, while the default below falls
    // back to Aligned with a notice.
    if (options.strategy == Strategy::CallHold && !watchable) {
        return error_status("--strategy call-hold: " + watchable.error().describe());
    }
    if (options.strategy) return *options.strategy;
    if (watchable) return Strategy::CallHold;
    (void)platform::write_stderr("stream_hook_race_stress: the product's calls cannot be watched here (" +
                                 watchable.error().describe() + "): strategy aligned\n");
    return Strategy::Aligned;
}

std::variant<std::chrono::seconds, std::string> child_bound_of(const StressOptions& options) {
    // An explicit timeout wins, and the environment is then not read, so a bad value there does no
    // harm.
    if (options.timeout) return *options.timeout;
    std::chrono::seconds bound{};
    // Must come before catch_failure, so that a failure raised by the bound's parser meets the
    // quiet hook and is reported through the returned text.
    quiet_run_failures();
    const auto failure = runner::catch_failure([&] { bound = race_check::child_bound_from_environment(); });
    if (failure) return failure->text.value_or(failure->type_name);
    return bound;
}

std::variant<RunTarget, int> run_target(const StressOptions& options, const std::string& built_in) {
    const std::string product = options.product.value_or(built_in);
    // Checked before the bound, so when both are wrong the product alone is reported.
    if (!platform::regular_file_size(product)) return error_status("the product '" + product + "' is not a file");
    const auto bound = child_bound_of(options);
    if (const auto* reason = std::get_if<std::string>(&bound)) return error_status(*reason);
    return RunTarget{product, std::get<std::chrono::seconds>(bound)};
}

}  // namespace stress
