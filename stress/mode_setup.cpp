#include "stress/mode_setup.hpp"

#include "platform/call_watch.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "race_check/child_bound.hpp"
#include "runner/failure/failure.hpp"
#include "stress/report/campaign_report.hpp"

namespace stress {

namespace {

void quiet_failure_hook(const runner::FailureInfo&) {}

}  // namespace

int error_status(const std::string& message) {
    (void)platform::write_stderr("error: " + message + "\n");
    return exit_usage;
}

void quiet_run_failures() { runner::set_failure_hook(quiet_failure_hook); }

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

StressPlan plan_of(const StressOptions& options, const std::string& product, std::uint64_t seed,
                   std::chrono::seconds child_bound) {
    StressPlan plan;
    plan.product = product;
    plan.timings.child_bound = child_bound;
    plan.parallel = options.parallel;
    plan.strategy = options.strategy.value_or(Strategy::Aligned);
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

std::variant<Strategy, int> chosen_strategy(const StressOptions& options) {
    const auto watchable = platform::CallWatch::available();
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
    if (options.timeout) return *options.timeout;
    std::chrono::seconds bound{};
    quiet_run_failures();
    const auto failure = runner::catch_failure([&] { bound = race_check::child_bound_from_environment(); });
    if (failure) return failure->text.value_or(failure->type_name);
    return bound;
}

std::variant<RunTarget, int> run_target(const StressOptions& options, const std::string& built_in) {
    const std::string product = options.product.value_or(built_in);
    if (!platform::regular_file_size(product)) return error_status("the product '" + product + "' is not a file");
    const auto bound = child_bound_of(options);
    if (const auto* reason = std::get_if<std::string>(&bound)) return error_status(*reason);
    return RunTarget{product, std::get<std::chrono::seconds>(bound)};
}

}  // namespace stress
