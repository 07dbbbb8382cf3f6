// The parts of the child record that are the same on every OS: moving and
// ending the record, and handing out its pipe ends.
#include "platform/process/child.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform {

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
        // A record that ends has no one to report to. A child that could not
        // be ended here still ends with our process (parent-death signal and
        // descendant sweep on POSIX, the kill-on-close job on Windows).
        (void)terminate();
        (void)wait();
    }
    close_handles();
}

void Child::close_handles() {
    release_process();
    process_ = group_ = -1;
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
}

std::optional<PipeEnd> Child::take_stdin() { return std::exchange(stdin_, std::nullopt); }
std::optional<PipeEnd> Child::take_stdout() { return std::exchange(stdout_, std::nullopt); }
std::optional<PipeEnd> Child::take_stderr() { return std::exchange(stderr_, std::nullopt); }

}  // namespace platform
