/*
 * Hands an open pipe end from one owner to another.
 */
#include "platform/process/pipe_end.hpp"

namespace platform {

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
    // Without this, a self-move would close the pipe.
    if (this != &other) {
        close();
        native_ = std::exchange(other.native_, invalid);
    }
    return *this;
}

}  // namespace platform
