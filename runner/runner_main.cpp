#include "runner/runner_main.hpp"

#include <deque>
#include <iostream>
#include <map>

#include "platform/console.hpp"
#include "platform/fatal.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"
#include "runner/capture.hpp"
#include "runner/console_reporter.hpp"
#include "runner/execution.hpp"
#include "runner/failure.hpp"
#include "runner/failure_hook.hpp"
#include "runner/json_reporter.hpp"
#include "runner/junit_reporter.hpp"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<Reporter> listing_reporter(const RunOptions& options) {
    auto output = ReportOutput::create();
    switch (options.format) {
        case ReportFormat::Terse: return std::make_unique<TerseReporter>(std::move(output), false, 0, false);
        case ReportFormat::Json: return std::make_unique<JsonReporter>(std::move(output));
        case ReportFormat::Pretty:
        case ReportFormat::Junit: break;
    }
    return std::make_unique<PrettyReporter>(std::move(output), false, 0, false, std::nullopt);
}

// The widest benchmark name, over every entry of the run list.
std::size_t name_column_width(const std::vector<CheckEntry>& entries) {
    std::size_t best_key = 0, width = 0;
    for (const auto& entry : entries) {
        const std::size_t key = entry.descriptor.is_benchmark ? entry.descriptor.name.size() : 0;
        if (key >= best_key) {
            best_key = key;
            width = entry.descriptor.name.size();
        }
    }
    return width;
}

std::unique_ptr<Reporter> run_reporter(const RunOptions& options, const std::vector<CheckEntry>& entries) {
    auto output = ReportOutput::create();
    const std::size_t width = name_column_width(entries);
    const bool parallel = worker_count(options) > 1;
    const bool colour = wants_color(options, platform::stdout_is_terminal());
    switch (options.format) {
        case ReportFormat::Pretty:
            return std::make_unique<PrettyReporter>(std::move(output), colour, width, parallel, options.time_limits);
        case ReportFormat::Terse: return std::make_unique<TerseReporter>(std::move(output), colour, width, parallel);
        case ReportFormat::Json: return std::make_unique<JsonReporter>(std::move(output));
        case ReportFormat::Junit: break;
    }
    return std::make_unique<JunitReporter>(std::move(output));
}

platform::Result<std::optional<LogFile>> open_log(const RunOptions& options) {
    if (!options.logfile) return std::optional<LogFile>{};
    auto log = LogFile::create(*options.logfile);
    if (!log) return log.error();
    return std::optional<LogFile>{std::move(log.value())};
}

std::optional<std::uint64_t> run_seed(const RunOptions& options) {
    if (options.shuffle_seed) return options.shuffle_seed;
    if (!options.shuffle) return std::nullopt;
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) raise_failure("Failed to get system time: the clock reads before 1970-01-01");
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

// Runs one check at a time; no long-running notice in this mode.
IoStatus run_serially(const RunOptions& options, const std::vector<CheckEntry>& queue, bool force_ignore,
                      const EventHandler& handler) {
    auto channel = std::make_shared<Channel<CompletionEvent>>();
    for (CheckId id = 0; id < queue.size(); ++id) {
        if (auto status = handler(Starting{queue[id].descriptor}); !status) return status;
        auto handle = start_check(options, force_ignore, id, queue[id], channel);
        CompletionEvent completion = channel->receive();
        finish_check(handle, completion);
        const bool stop = options.fail_fast && completion.outcome.is_failing();
        if (auto status = handler(Finished{std::move(completion)}); !status) return status;
        if (stop) break;
    }
    return platform::success();
}

struct WarningRecord {
    CheckId id;
    CheckDescriptor descriptor;
    Clock::time_point deadline;
};

// Runs up to `workers` checks at once; results are handled as they arrive.
IoStatus run_in_parallel(const RunOptions& options, const std::vector<CheckEntry>& queue, bool force_ignore,
                         std::size_t workers, Clock::duration long_running_after, const EventHandler& handler) {
    // Shared with the workers; after a fail-fast stop, late completions land here unread.
    auto channel = std::make_shared<Channel<CompletionEvent>>();
    std::map<CheckId, std::optional<JoinHandle>> running;
    std::deque<WarningRecord> warnings;
    std::size_t unreported = 0;
    CheckId next = 0;
    while (unreported > 0 || next < queue.size()) {
        while (unreported < workers && next < queue.size()) {
            const CheckId id = next++;
            const auto deadline = Clock::now() + long_running_after;
            if (auto status = handler(Starting{queue[id].descriptor}); !status) return status;
            running[id] = start_check(options, force_ignore, id, queue[id], channel);
            warnings.push_back({id, queue[id].descriptor, deadline});
            ++unreported;
        }
        std::optional<CompletionEvent> completion;
        while (!completion) {
            if (warnings.empty()) {
                completion = channel->receive();
                break;
            }
            completion = channel->receive_until(warnings.front().deadline);
            while (!warnings.empty() && warnings.front().deadline <= Clock::now()) {
                const WarningRecord record = std::move(warnings.front());
                warnings.pop_front();
                if (running.contains(record.id)) {
                    if (auto status = handler(RunningLong{record.descriptor}); !status) return status;
                }
            }
        }
        auto handle = std::move(running[completion->id]);
        running.erase(completion->id);
        finish_check(handle, *completion);
        const bool stop = options.fail_fast && completion->outcome.is_failing();
        if (auto status = handler(Finished{std::move(*completion)}); !status) return status;
        --unreported;
        if (stop) return platform::success();
    }
    return platform::success();
}

}  // namespace

IoStatus run_loop(const RunOptions& options, const std::vector<CheckEntry>& entries, const EventHandler& handler,
                  Clock::duration long_running_after) {
    std::vector<CheckEntry> queue = select_checks(options, entries);
    if (auto status = handler(FilteredOut{entries.size() - queue.size()}); !status) return status;
    const auto seed = run_seed(options);
    if (auto status = handler(Selected{queue.size(), seed}); !status) return status;
    const std::size_t workers = std::max<std::size_t>(worker_count(options), 1);
    if (seed) shuffle_checks(*seed, queue);
    const bool force_ignore = !options.run_tests;
    if (workers == 1) return run_serially(options, queue, force_ignore, handler);
    return run_in_parallel(options, queue, force_ignore, workers, long_running_after, handler);
}

IoStatus list_checks(const RunOptions& options, const std::vector<CheckEntry>& entries) {
    auto reporter = listing_reporter(options);
    DiscoveryState state;
    auto log = open_log(options);
    if (!log) return log.error();
    state.log_file = std::move(log.value());
    if (auto status = reporter->discovery_start(); !status) return status;
    for (const auto& entry : select_checks(options, entries)) {
        const char* kind_word = entry.descriptor.is_benchmark ? "benchmark" : "test";
        ++(entry.descriptor.is_benchmark ? state.benchmarks : state.tests);
        if (entry.descriptor.ignore) ++state.ignored;
        if (auto status = reporter->check_discovered(entry.descriptor, kind_word); !status) return status;
        if (state.log_file) {
            if (auto status = state.log_file->write_line(std::string(kind_word) + " " + entry.descriptor.name);
                !status) {
                return status;
            }
        }
    }
    return reporter->discovery_finish(state);
}

platform::Result<bool> run_checks(const RunOptions& options, const std::vector<CheckEntry>& entries) {
    auto reporter = run_reporter(options, entries);
    RunState state;
    auto log = open_log(options);
    if (!log) return log.error();
    state.log_file = std::move(log.value());
    state.show_output = options.show_output;
    state.failures_abort = options.failures_abort;

    const auto started = Clock::now();
    auto looped = run_loop(options, entries, [&](const RunEvent& event) { return handle_event(event, state, *reporter); });
    if (!looped) return looped.error();
    state.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - started);
    if (!options.fail_fast && !state.invariant_holds()) {
        raise_failure("internal error: the run's counts do not add up to the number of selected checks");
    }
    return reporter->run_finish(state);
}

int runner_main(Registry registry, const std::vector<std::string>& arguments) {
    const std::vector<CheckEntry> entries(registry.begin(), registry.end());
    ParseResult parsed = parse_command_line(arguments);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        (void)platform::write_stderr("error: " + *error + "\n");
        return exit_failure;
    }
    if (std::holds_alternative<HelpShown>(parsed)) return exit_success;
    const RunOptions& options = std::get<RunOptions>(parsed);

    const auto io_error = [](const platform::OsError& error) {
        (void)platform::write_stderr("error: io error when listing tests: " + error.describe() + "\n");
        return exit_failure;
    };
    if (options.list) {
        auto listed = list_checks(options, entries);
        return listed ? exit_success : io_error(listed.error());
    }
    if (!options.no_capture) {
        install_capturing_streams();
        set_capture_inheritance(true);
        set_failure_hook(runner_failure_hook);
    }
    auto ran = run_checks(options, entries);
    if (!options.no_capture) set_failure_hook(nullptr);
    set_capture_inheritance(false);
    if (!ran) return io_error(ran.error());
    return ran.value() ? exit_success : exit_failure;
}

int run_process(Registry registry, int argc, char** argv) {
    platform::set_current_thread_name("main");
    platform::install_stack_overflow_handler();
    install_failure_terminate_handler();
    int status = exit_failure;
    // A failure on the main thread has had its message written when it was raised.
    if (catch_failure([&] { status = runner_main(registry, platform::process_arguments(argc, argv)); })) {
        status = exit_failure;
    }
    std::cout.flush();
    return status;
}

}  // namespace runner
