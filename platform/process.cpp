// The parts of child processes that are the same on every OS: moving and
// ending the records, handing out the pipe ends, and the interrupt cleanups.
#include "platform/process.hpp"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/process_shared.hpp"

namespace platform {

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
    if (this != &other) {
        close();
        native_ = std::exchange(other.native_, invalid);
    }
    return *this;
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        end_and_close();
        process_ = std::exchange(other.process_, -1);
        group_ = std::exchange(other.group_, -1);
        exit_code_ = std::exchange(other.exit_code_, std::nullopt);
        reaped_ = std::exchange(other.reaped_, false);
        stdin_ = std::exchange(other.stdin_, std::nullopt);
        stdout_ = std::exchange(other.stdout_, std::nullopt);
        stderr_ = std::exchange(other.stderr_, std::nullopt);
    }
    return *this;
}

Child::~Child() { end_and_close(); }

void Child::end_and_close() {
    if (process_ != -1 && !reaped_) {
        (void)terminate();
        (void)wait();
    }
    close_handles();
}

std::optional<PipeEnd> Child::take_stdin() { return std::exchange(stdin_, std::nullopt); }
std::optional<PipeEnd> Child::take_stdout() { return std::exchange(stdout_, std::nullopt); }
std::optional<PipeEnd> Child::take_stderr() { return std::exchange(stderr_, std::nullopt); }

namespace {

struct InterruptCleanups {
    std::mutex lock;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::function<void()>> actions;
};

InterruptCleanups& interrupt_cleanups() {
    static InterruptCleanups cleanups;
    return cleanups;
}

std::mutex& interrupt_deferral() {
    static std::mutex deferral;
    return deferral;
}

}  // namespace

InterruptsDeferred::InterruptsDeferred() {
    process_shared::prepare_process_handling();
    interrupt_deferral().lock();
}

InterruptsDeferred::~InterruptsDeferred() { interrupt_deferral().unlock(); }

InterruptCleanup::InterruptCleanup(std::function<void()> action) {
    process_shared::prepare_process_handling();
    auto& cleanups = interrupt_cleanups();
    std::lock_guard guard(cleanups.lock);
    id_ = cleanups.next_id++;
    cleanups.actions.emplace(id_, std::move(action));
}

InterruptCleanup::~InterruptCleanup() {
    auto& cleanups = interrupt_cleanups();
    std::lock_guard guard(cleanups.lock);
    cleanups.actions.erase(id_);
}

namespace {
std::atomic<bool> interrupt_path_begun{false};
}  // namespace

void process_shared::note_interrupt_begun() { interrupt_path_begun = true; }

bool interrupt_begun() { return interrupt_path_begun; }

void process_shared::run_interrupt_cleanups() {
    // The locks stay taken: the process ends right after, nothing may be
    // made for cleanup any more, and no cleanup may be unregistered (its
    // owner destroyed) while it runs.
    interrupt_deferral().lock();
    auto& cleanups = interrupt_cleanups();
    cleanups.lock.lock();
    for (auto& [id, action] : cleanups.actions) action();
}

}  // namespace platform
