/*
 * Writes a failure's message, as one string, into the calling thread's capture or to standard
 * error. report_failure builds the message before it takes the process-wide lock, then adds the
 * note if backtraces are off and no earlier report carried it. The style comes from
 * backtrace_style, which reads the environment and keeps the result for later calls.
 */
#include "runner/failure_hook.hpp"

#include <atomic>
#include <mutex>

#include "platform/console.hpp"
#include "platform/thread.hpp"
#include "runner/capture.hpp"
#include "runner/environment.hpp"

namespace runner {

namespace {

std::mutex backtrace_lock;  // keeps the reports of different threads whole
std::atomic<bool> first_failure{true};

}  // namespace

BacktraceStyle backtrace_style() {
    // Stored once; a thread that loses the race uses the value that won.
    static std::atomic<int> stored{-1};
    int style = stored.load();
    // -1 marks a style not stored yet; the enum's values start at 0, so a stored one passes this
    // test.
    if (style >= 0) return static_cast<BacktraceStyle>(style);
    const auto value = environment_variable(backtrace_variable);
    // Stays Short for a value other than "0" and "full", so "1" gives Short.
    BacktraceStyle read = BacktraceStyle::Short;
    if (!value || *value == "0") read = BacktraceStyle::Off;
    else if (*value == "full") read = BacktraceStyle::Full;
    int expected = -1;
    stored.compare_exchange_strong(expected, static_cast<int>(read));
    return static_cast<BacktraceStyle>(stored.load());
}

std::string failure_message(std::string_view thread_name, std::uint64_t thread_id, const std::source_location& where,
                            std::string_view text) {
    std::string message = "\nthread '";
    message += thread_name;
    message += "' (" + std::to_string(thread_id) + ") panicked at ";
    message += where.file_name();
    message += ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n";
    message += text;
    message += "\n";
    return message;
}

void report_failure(const std::source_location& where, std::string_view text) {
    const std::string* name = platform::current_thread_name();
    std::string report = failure_message(name ? *name : "<unnamed>", platform::current_thread_id(), where, text);

    std::lock_guard guard(backtrace_lock);
    // The exchange returns true to a single caller, so a second failing thread gets no note.
    if (backtrace_style() == BacktraceStyle::Off && first_failure.exchange(false)) {
        report += std::string("note: run with `") + backtrace_variable +
                  "=1` environment variable to display a backtrace\n";
    }
    // The capture is taken off the thread while the report is written into it.
    Capture capture = set_thread_capture(nullptr);
    if (capture) {
        capture->append(report);
    } else {
        (void)platform::write_stderr(report);
    }
    set_thread_capture(std::move(capture));
}

}  // namespace runner
