/*
 * Carries each run event to the reporter and keeps the tallies of the run in the shared state.
 * Selection and filtering set counts, start and timeout events go straight to the reporter, and a
 * finished check passes through the log file, the reporter and the tallies in that order. The
 * first error ends the handling of the event and is returned.
 */
#include "runner/report/reporter.hpp"

#include "runner/check/time_limits.hpp"

namespace runner {

platform::Result<LogFile> LogFile::create(const std::string& path) {
    // Binary mode keeps each line feed as a single byte on platforms that translate line ends; an
    // existing file is emptied.
    auto file = std::make_shared<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!*file) return platform::last_os_error("open " + path);
    LogFile log;
    log.file_ = std::move(file);
    log.path_ = path;
    return log;
}

IoStatus LogFile::write_line(std::string_view line) {
    file_->write(line.data(), static_cast<std::streamsize>(line.size()));
    file_->put('\n');
    // Flushing after each line hands it to the system before the check is reported, so it does not
    // wait in the buffer if the run is cut short. A stream's failure state persists, so the one
    // test below covers all three steps.
    file_->flush();
    if (!*file_) return platform::last_os_error("write " + path_);
    return platform::success();
}

namespace {

// A check "a::b" that failed with "boom" gives "failed: boom a::b"; the time follows in angle
// brackets when it was measured.
std::string log_line(const CompletionEvent& completion) {
    const CheckOutcome& outcome = completion.outcome;
    std::string word;
    switch (outcome.kind) {
        case CheckOutcome::Kind::Ok: word = "ok"; break;
        case CheckOutcome::Kind::Failed: word = "failed"; break;
        case CheckOutcome::Kind::FailedWithMessage: word = "failed: " + outcome.message; break;
        case CheckOutcome::Kind::Ignored:
            word =
                completion.descriptor.ignore_message ? "ignored: " + *completion.descriptor.ignore_message : "ignored";
            break;
        case CheckOutcome::Kind::Measured: word = "bench"; break;
        case CheckOutcome::Kind::TimeLimitExceeded: word = "failed (time limit exceeded)"; break;
    }
    std::string line = word + " " + completion.descriptor.name;
    if (completion.exec_time) line += " <" + check_time_text(*completion.exec_time) + ">";
    return line;
}

// Measurements are counted but leave no record. Exceeded time limits count as failed yet go to a
// list of their own: two failures and one timeout give a failed count of 3, with 2 entries in
// failures and 1 in time_failures.
void record_result(const CompletionEvent& completion, RunState& state) {
    CapturedRecord record{completion.descriptor, completion.stdout_bytes};
    switch (completion.outcome.kind) {
        case CheckOutcome::Kind::Ok:
            ++state.passed;
            state.successes.push_back(std::move(record));
            break;
        case CheckOutcome::Kind::Failed:
            ++state.failed;
            state.failures.push_back(std::move(record));
            break;
        case CheckOutcome::Kind::FailedWithMessage:
            ++state.failed;
            // The note goes into the kept copy only; the reporter has already been given the
            // output without it.
            record.output += "note: " + completion.outcome.message;
            state.failures.push_back(std::move(record));
            break;
        case CheckOutcome::Kind::Ignored:
            ++state.ignored;
            state.ignores.push_back(std::move(record));
            break;
        case CheckOutcome::Kind::Measured: ++state.measured; break;
        case CheckOutcome::Kind::TimeLimitExceeded:
            ++state.failed;
            state.time_failures.push_back(std::move(record));
            break;
    }
}

}  // namespace

IoStatus handle_event(const RunEvent& event, RunState& state, Reporter& reporter) {
    if (const auto* filtered = std::get_if<FilteredOut>(&event)) {
        state.filtered_out = filtered->count;
        return platform::success();
    }
    if (const auto* selected = std::get_if<Selected>(&event)) {
        state.total = selected->count;
        return reporter.run_start(selected->count, selected->seed);
    }
    if (const auto* starting = std::get_if<Starting>(&event)) return reporter.check_start(starting->descriptor);
    if (const auto* running = std::get_if<RunningLong>(&event)) return reporter.check_timeout(running->descriptor);

    // The four tests above have ruled out the other events; std::get would throw for any
    // alternative but Finished.
    const CompletionEvent& completion = std::get<Finished>(event).completion;
    if (state.log_file) {
        if (auto written = state.log_file->write_line(log_line(completion)); !written) return written;
    }
    if (auto reported = reporter.check_result(completion.descriptor, completion.outcome, completion.exec_time,
                                              completion.stdout_bytes, state);
        !reported) {
        return reported;
    }
    // Counting comes last, so the state seen by check_result does not yet include this check:
    // during the first pass of a run, passed is still 0. A check whose log line or report failed
    // is not counted.
    record_result(completion, state);
    return platform::success();
}

}  // namespace runner
