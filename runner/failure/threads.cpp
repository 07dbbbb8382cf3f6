/*
 * Starts threads whose failures stay inside them and are reported to whoever joins. The starter
 * and the new thread share one atomic flag: the start routine sets it when catch_failure returns a
 * payload, and join reads it. The starter's thread-local state, its capture and check file, is
 * picked up before the new thread runs.
 */
#include "runner/failure/threads.hpp"

#include "platform/environment.hpp"
#include "runner/failure/capture.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/integer.hpp"

namespace runner {

std::size_t thread_stack_size() {
    static const std::size_t size = [] {
        constexpr std::size_t default_size = 2 * 1024 * 1024;
        const auto value = platform::environment_variable("CHECK_MIN_STACK");
        if (!value) return default_size;
        const auto parsed = parse_unsigned(*value);
        // Text that parse_unsigned finds no value in falls back to the default too.
        return parsed.value ? static_cast<std::size_t>(*parsed.value) : default_size;
    }();
    return size;
}

bool JoinHandle::join() {
    thread_.join();
    // Read after the join, when the thread can no longer set it; a handle without a flag reports
    // no failure.
    return failed_ && failed_->load();
}

platform::Result<JoinHandle> spawn_thread(std::optional<std::string> name, std::function<void()> body) {
    auto failed = std::make_shared<std::atomic<bool>>(false);
    Capture inherited = capture_inheritance() ? thread_capture() : nullptr;
    // A thread a check starts is the check's: its failures name the check's file.
    auto started = platform::start_thread(std::move(name), thread_stack_size(),
                                          [failed, inherited = std::move(inherited), file = check_failure_file(),
                                           body = std::move(body)] {
                                              set_thread_capture(inherited);
                                              const CheckFailureFile check_file(file);
                                              // A failure ends this thread only; the joiner learns of it.
                                              if (catch_failure(body)) failed->store(true);
                                          });
    if (!started) return started.error();
    JoinHandle handle;
    handle.thread_ = std::move(started.value());
    handle.failed_ = std::move(failed);
    return handle;
}

}  // namespace runner
