#include "runner/failure/failure.hpp"

#include <atomic>
#include <cstdlib>
#include <utility>

#include "platform/backtrace.hpp"
#include "platform/console.hpp"
#include "platform/fatal.hpp"
#include "runner/failure/failure_hook.hpp"

namespace runner {

namespace {

thread_local std::size_t failure_count = 0;
thread_local bool in_hook = false;
// Not owned: the innermost CheckFailureFile's path, if any. Thread-local
// objects stay trivially destructible: MinGW's emulated ones can be freed
// before their destructors run.
thread_local const std::string* check_file = nullptr;
std::atomic<FailureHook> installed_hook{nullptr};
std::terminate_handler previous_terminate = nullptr;

std::string location_text(const FailureInfo& failure) {
    return std::string(reported_file(failure)) + ":" + std::to_string(failure.location.line()) + ":" +
           std::to_string(failure.location.column());
}

// Steps before unwinding: the hook, guarded against a failure raised inside
// it, and the end of the process for a failure that cannot unwind.
void run_hook(FailureInfo failure) {
    failure.failures_on_thread = failure_count;
    failure.backtrace_window = short_backtrace_window();
    if (check_file != nullptr && !check_file->empty()) failure.check_file = *check_file;
    if (in_hook) {
        const std::string_view text = failure.fixed_text && failure.text ? *failure.text : std::string_view();
        (void)platform::write_stderr("panicked at " + location_text(failure) + ":\n" + std::string(text) +
                                     "\nthread panicked while processing panic. aborting.\n");
        platform::fast_fail();
    }
    in_hook = true;
    try {
        failure_hook()(failure);
    } catch (const std::exception&) {
        // Errors while writing the report are ignored; the failure goes on.
    }
    in_hook = false;
    if (!failure.can_unwind) {
        (void)platform::write_stderr("thread caused non-unwinding panic. aborting.\n");
        platform::fast_fail();
    }
}

// The message of an exception that reached a catching point without being
// raised through the hook. Its backtrace would show the catching point, not
// where it was thrown, so none is written.
void report_escaped(std::optional<std::string_view> text, const Location& location) {
    ++failure_count;
    run_hook(FailureInfo{text, false, location, true, true});
    --failure_count;
}

[[noreturn]] void foreign_exception() {
    (void)platform::write_stderr("fatal runtime error: foreign exceptions cannot be caught, aborting\n");
    platform::fast_fail();
}

// A Failure whose exception ends in std::terminate could not unwind; the hook
// has already written its message, not knowing that.
[[noreturn]] void on_terminate() {
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const Failure&) {
            if (failure_hook() == runner_failure_hook) rescue_captured_output();
            (void)platform::write_stderr("thread caused non-unwinding panic. aborting.\n");
            platform::fast_fail();
        } catch (...) {
            // Not ours: ended as the runtime would.
        }
    }
    if (previous_terminate) previous_terminate();
    std::abort();
}

}  // namespace

Failure::~Failure() {
    // Destroyed on the raising thread, unless an exception_ptr carried it elsewhere.
    if (counted_ && failure_count > 0) --failure_count;
}

const char* Failure::what() const noexcept { return text_ ? text_->c_str() : failure_without_text; }

// Kept out of line: its frame marks where the failure machinery begins.
[[gnu::noinline]] void raise_counted(std::string text, bool fixed_text, Location location) {
    ++failure_count;
    // Throwing while another exception unwinds through this code would end in std::terminate.
    const bool can_unwind = std::uncaught_exceptions() == 0;
    run_hook(FailureInfo{text, fixed_text, location, can_unwind, false});
    throw Failure(std::move(text), location, Failure::Raised{});
}

void raise_failure(std::string message, Location location) { raise_counted(std::move(message), false, location); }

void raise_failure(const char* message, Location location) { raise_counted(message, true, location); }

void raise_error(std::string_view context, const platform::OsError& error, Location location) {
    raise_failure(std::string(context) + ": " + error.describe(), location);
}

void raise_unexpected_error(const std::string& description, Location location) {
    raise_failure("an operation expected to succeed returned an error: " + description, location);
}

void raise_missing_value(Location location) { raise_failure("a value expected to be present was missing", location); }

std::string equality_failure_message(std::string_view message, std::string_view left, std::string_view right) {
    std::string text = "assertion `left == right` failed: ";
    text += message;
    text += "\n  left: ";
    text += left;
    text += "\n right: ";
    text += right;
    return text;
}

// Kept out of line: its frame marks the outer end of a short backtrace.
[[gnu::noinline]] std::optional<FailurePayload> catch_failure(const std::function<void()>& body, Location location) {
    try {
        body();
    } catch (const Failure& failure) {
        return FailurePayload{failure.text(), "failure without a text"};
    } catch (const std::exception& error) {
        report_escaped(error.what(), location);
        return FailurePayload{error.what(), {}};
    } catch (...) {
        // Foreign exceptions and forced unwinds have no C++ exception object.
        if (!std::current_exception()) foreign_exception();
        report_escaped(std::nullopt, location);
        return FailurePayload{std::nullopt, "an exception of an unknown type"};
    }
    return std::nullopt;
}

FailureHook set_failure_hook(FailureHook hook) {
    const FailureHook previous = installed_hook.exchange(hook);
    return previous ? previous : default_failure_hook;
}

FailureHook failure_hook() {
    const FailureHook hook = installed_hook.load();
    return hook ? hook : default_failure_hook;
}

std::size_t thread_failure_count() { return failure_count; }

CheckFailureFile::CheckFailureFile(std::string source_path)
    : path_(std::move(source_path)), previous_(std::exchange(check_file, &path_)) {}

CheckFailureFile::~CheckFailureFile() { check_file = previous_; }

const std::string& check_failure_file() {
    static const std::string none;
    return check_file != nullptr ? *check_file : none;
}

BacktraceWindow short_backtrace_window() {
    return {platform::function_address(&catch_failure), platform::function_address(&raise_counted)};
}

void install_failure_terminate_handler() {
    static const bool installed = [] {
        previous_terminate = std::set_terminate(on_terminate);
        return true;
    }();
    (void)installed;
}

}  // namespace runner
