// The parts of child processes that are the same on every OS: moving and
// releasing the records, and handing out the pipe ends.
#include "platform/process.hpp"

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
        release();
        process_ = std::exchange(other.process_, -1);
        group_ = std::exchange(other.group_, -1);
        exit_code_ = std::exchange(other.exit_code_, std::nullopt);
        stdin_ = std::exchange(other.stdin_, std::nullopt);
        stdout_ = std::exchange(other.stdout_, std::nullopt);
        stderr_ = std::exchange(other.stderr_, std::nullopt);
    }
    return *this;
}

Child::~Child() { release(); }

std::optional<PipeEnd> Child::take_stdin() { return std::exchange(stdin_, std::nullopt); }
std::optional<PipeEnd> Child::take_stdout() { return std::exchange(stdout_, std::nullopt); }
std::optional<PipeEnd> Child::take_stderr() { return std::exchange(stderr_, std::nullopt); }

}  // namespace platform
