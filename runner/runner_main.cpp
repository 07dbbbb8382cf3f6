/*
 * Carries a check program from its command line to an exit status. run_process prepares the main
 * thread and calls runner_main, which parses the arguments and either lists the checks or runs
 * them. Both paths copy the registry's entries, choose a reporter for the format, open the
 * optional log file and pass a state of running counts to the reporter at the end. I/O errors
 * travel back as results and are printed in runner_main, while raised failures unwind to
 * run_process; both end in the failure status.
 */
#include "runner/runner_main.hpp"

#include <iostream>

#include "platform/console.hpp"
#include "platform/fatal.hpp"
#include "platform/process/own_process.hpp"
#include "platform/thread.hpp"
#include "runner/check_selection.hpp"
#include "runner/execution.hpp"
#include "runner/failure/capture.hpp"
#include "runner/failure/failure.hpp"
#include "runner/failure/failure_hook.hpp"
#include "runner/report/console_reporter.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/run_loop.hpp"
#include "runner/run_settings.hpp"

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

// Junit shares the Pretty listing because the XML reporter answers its discovery calls with an
// error. A listing is uncoloured, unpadded and not parallel, hence the fixed false and 0
// arguments.
std::unique_ptr<Reporter> listing_reporter(const RunOptions& options, std::unique_ptr<ReportOutput> output) {
    switch (options.format) {
        case ReportFormat::Terse: return std::make_unique<TerseReporter>(std::move(output), false, 0, false);
        case ReportFormat::Json: return std::make_unique<JsonReporter>(std::move(output));
        case ReportFormat::Pretty:
        case ReportFormat::Junit: break;
    }
    return std::make_unique<PrettyReporter>(std::move(output), false, 0, false, std::nullopt);
}

// The width the report pads names to: that of the longest benchmark name,
// the last one among equals. Every other entry counts as 0 long, so without
// benchmarks every entry ties and the width is the last entry's name's.
std::size_t name_column_width(const std::vector<CheckEntry>& entries) {
    std::size_t best_key = 0, width = 0;
    for (const auto& entry : entries) {
        const std::size_t key = entry.descriptor.is_benchmark ? entry.descriptor.name.size() : 0;
        // The >= lets a later entry win a tie. For a test of 9 characters, a benchmark of 5 and a
        // test of 7, the keys are 0, 5, 0 and the width goes 9, 5, 5; without the benchmark it
        // would end at 7. No entries give 0.
        if (key >= best_key) {
            best_key = key;
            width = entry.descriptor.name.size();
        }
    }
    return width;
}

std::unique_ptr<Reporter> run_reporter(const RunOptions& options, const std::vector<CheckEntry>& entries,
                                       std::string_view program_name, std::unique_ptr<ReportOutput> output) {
    const std::size_t width = name_column_width(entries);
    // Evaluated for every format, so a malformed CHECK_THREADS raises its failure here, before the
    // log file is created or a check starts.
    const bool parallel = worker_count(options) > 1;
    const bool colour = wants_color(options, platform::stdout_is_terminal());
    switch (options.format) {
        case ReportFormat::Pretty:
            return std::make_unique<PrettyReporter>(std::move(output), colour, width, parallel, options.time_limits);
        case ReportFormat::Terse: return std::make_unique<TerseReporter>(std::move(output), colour, width, parallel);
        case ReportFormat::Json: return std::make_unique<JsonReporter>(std::move(output));
        case ReportFormat::Junit: break;
    }
    return std::make_unique<JunitReporter>(std::move(output), std::string(program_name));
}

// An empty optional means no log was asked for, which is a success; an error means the file could
// not be created.
platform::Result<std::optional<LogFile>> open_log(const RunOptions& options) {
    if (!options.logfile) return std::optional<LogFile>{};
    auto log = LogFile::create(*options.logfile);
    if (!log) return log.error();
    return std::optional<LogFile>{std::move(log.value())};
}

}  // namespace

IoStatus list_checks(const RunOptions& options, const CheckProgram& program, std::unique_ptr<ReportOutput> output) {
    const std::vector<CheckEntry> entries(program.registry.begin(), program.registry.end());
    auto reporter = listing_reporter(options, std::move(output));
    DiscoveryState state;
    auto log = open_log(options);
    // Checked before discovery_start, so a log that cannot be opened ends the listing before the
    // reporter is called.
    if (!log) return log.error();
    state.log_file = std::move(log.value());
    if (auto status = reporter->discovery_start(); !status) return status;
    for (const auto& entry : select_checks(options, entries)) {
        const char* kind_word = entry.descriptor.is_benchmark ? "benchmark" : "test";
        // The conditional picks the counter itself, not a copy. An ignored check is counted here
        // and again in `ignored`, so tests plus benchmarks is already the number listed.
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

// The handler updates `state` and calls the reporter through references, so both must outlive
// run_loop. The result holds whether the checks passed; an error means the run could not be
// carried through.
platform::Result<bool> run_checks(const RunOptions& options, const CheckProgram& program,
                                  std::unique_ptr<ReportOutput> output) {
    const std::vector<CheckEntry> entries(program.registry.begin(), program.registry.end());
    auto reporter = run_reporter(options, entries, program.name, std::move(output));
    RunState state;
    auto log = open_log(options);
    if (!log) return log.error();
    state.log_file = std::move(log.value());
    state.show_output = options.show_output;
    state.failures_abort = options.failures_abort;

    const auto started = Clock::now();
    auto looped =
        run_loop(options, entries, [&](const RunEvent& event) { return handle_event(event, state, *reporter); });
    // A handler error leaves before run_finish, so no final report is written.
    if (!looped) return looped.error();
    state.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - started);
    // Fail-fast may stop with checks not yet counted, so the sum is tested only without it: 3
    // passed, 1 failed and 1 ignored must match a total of 5.
    if (!options.fail_fast && !state.invariant_holds()) {
        raise_failure("internal error: the run's counts do not add up to the number of selected checks");
    }
    return reporter->run_finish(state);
}

int runner_main(const CheckProgram& program, const std::vector<std::string>& arguments) {
    ParseResult parsed = parse_command_line(arguments);
    // The parser's error text has neither prefix nor line end, so both are added here. Help has
    // already been written by the parser.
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
        auto listed = list_checks(options, program, ReportOutput::create());
        return listed ? exit_success : io_error(listed.error());
    }
    // Capture must be in place before the first check starts. A listing has returned by now and
    // never installs it.
    if (!options.no_capture) {
        install_capturing_streams();
        set_capture_inheritance(true);
        set_failure_hook(runner_failure_hook);
    }
    auto ran = run_checks(options, program, ReportOutput::create());
    if (!options.no_capture) set_failure_hook(nullptr);
    set_capture_inheritance(false);
    if (!ran) return io_error(ran.error());
    // Failed checks and I/O errors give the same exit status; only the latter print an error line
    // here.
    return ran.value() ? exit_success : exit_failure;
}

int run_process(const CheckProgram& program, int argc, char** argv) {
    // Named first, so that a failure message from this thread says 'main' and not '<unnamed>'.
    platform::set_current_thread_name("main");
    platform::install_fault_handlers();
    install_failure_terminate_handler();
    int status = exit_failure;
    // A failure on the main thread has had its message written when it was raised.
    if (catch_failure([&] { status = runner_main(program, platform::process_arguments(argc, argv)); })) {
        status = exit_failure;
    }
    // Reached after a caught failure too, so text still buffered in std::cout is written out on
    // both paths.
    std::cout.flush();
    return status;
}

}  // namespace runner
