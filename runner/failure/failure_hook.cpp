#include "runner/failure/failure_hook.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>

#include "platform/backtrace.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/fatal.hpp"
#include "platform/thread.hpp"
#include "runner/failure/capture.hpp"

namespace runner {

namespace {

std::mutex backtrace_lock;  // keeps the reports of different threads whole
std::atomic<bool> first_failure{true};

// Beyond the short style's 101, a bound only against a stack that never ends.
constexpr std::size_t full_backtrace_frames = 4096;
constexpr std::size_t single_write_size = 512;

// The failure message in its pieces: joined for a capture, written in one
// piece to standard error when it fits, else piece by piece.
class MessagePieces {
public:
    MessagePieces(std::string_view thread_name, std::uint64_t thread_id, std::string_view file, const Location& where,
                  std::string_view text)
        : id_(std::to_string(thread_id)),
          line_(std::to_string(where.line())),
          column_(std::to_string(where.column())),
          pieces_{"\nthread '", thread_name, "' (", id_, ") panicked at ", file, ":", line_, ":",
                  column_,      ":\n",       text,  "\n"} {}

    std::string joined() const {
        std::string message;
        for (const auto piece : pieces_) message += piece;
        return message;
    }

    void write_to_stderr() const {
        std::array<char, single_write_size> buffer;
        std::size_t used = 0;
        for (const auto piece : pieces_) {
            if (piece.size() > buffer.size() - used) {
                // Too long for one write: written directly, in as many writes as it takes.
                for (const auto direct : pieces_) (void)platform::write_stderr(direct);
                return;
            }
            std::memcpy(buffer.data() + used, piece.data(), piece.size());
            used += piece.size();
        }
        (void)platform::write_stderr({buffer.data(), used});
    }

private:
    std::string id_, line_, column_;
    std::array<std::string_view, 13> pieces_;
};

std::string run_with_note() {
    return std::string("note: run with `") + backtrace_variable + "=1` environment variable to display a backtrace\n";
}

// What follows the message: the backtrace, or the note the first time in the
// process that backtraces are off. Called under the backtrace lock.
std::string after_message(std::optional<BacktraceStyle> style, const BacktraceWindow& window) {
    if (!style) return {};
    if (*style == BacktraceStyle::Off) return first_failure.exchange(false) ? run_with_note() : std::string();
    const std::size_t limit = *style == BacktraceStyle::Short ? short_backtrace_frames : full_backtrace_frames;
    std::string text = backtrace_text(platform::capture_backtrace(limit), *style, window);
    if (const auto problem = platform::backtrace_resolver_problem()) {
        text += "note: frames without names or source lines: " + *problem + "\n";
    }
    return text;
}

}  // namespace

BacktraceStyle parse_backtrace_style(const std::optional<std::string>& value) {
    if (!value || *value == "0") return BacktraceStyle::Off;
    if (*value == "full") return BacktraceStyle::Full;
    return BacktraceStyle::Short;
}

BacktraceStyle backtrace_style() {
    // Stored once; a thread that loses the race uses the value that won.
    static std::atomic<int> stored{-1};
    const int known = stored.load();
    if (known >= 0) return static_cast<BacktraceStyle>(known);
    int expected = -1;
    stored.compare_exchange_strong(expected, static_cast<int>(parse_backtrace_style(
                                                 platform::environment_variable(backtrace_variable))));
    return static_cast<BacktraceStyle>(stored.load());
}

std::string failure_message(std::string_view thread_name, std::uint64_t thread_id, std::string_view file,
                            const Location& where, std::string_view text) {
    return MessagePieces(thread_name, thread_id, file, where, text).joined();
}

void default_failure_hook(const FailureInfo& failure) {
    std::optional<BacktraceStyle> style;
    if (!failure.no_backtrace) style = failure.failures_on_thread > 1 ? BacktraceStyle::Full : backtrace_style();
    const std::string* name = platform::current_thread_name();
    const MessagePieces message(name ? std::string_view(*name) : "<unnamed>", platform::current_thread_id(),
                                reported_file(failure), failure.location,
                                failure.text ? *failure.text : failure_without_text);

    // The capture is taken off the thread while the report is written into it.
    Capture capture = set_thread_capture(nullptr);
    {
        const std::lock_guard guard(backtrace_lock);
        const std::string rest = after_message(style, failure.backtrace_window);
        if (capture) {
            capture->append(message.joined() + rest);
        } else {
            message.write_to_stderr();
            if (!rest.empty()) (void)platform::write_stderr(rest);
        }
    }
    set_thread_capture(std::move(capture));
}

void runner_failure_hook(const FailureInfo& failure) {
    if (!failure.can_unwind) rescue_captured_output();
    default_failure_hook(failure);
}

void rescue_captured_output() {
    platform::hold_standard_streams();
    const Capture capture = set_thread_capture(nullptr);
    if (!capture) return;
    const std::string captured = capture->contents();
    std::cout.write(captured.data(), static_cast<std::streamsize>(captured.size()));
    std::cout.flush();
}

}  // namespace runner
