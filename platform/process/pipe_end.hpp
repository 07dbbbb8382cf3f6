// Pipes to and from a child: an owned pipe end, and both output pipes read at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/error.hpp"

namespace platform {

// An owned pipe end (file descriptor or HANDLE), closed when destroyed.
class PipeEnd {
public:
    PipeEnd() = default;
    explicit PipeEnd(std::intptr_t native) : native_(native) {}
    PipeEnd(PipeEnd&& other) noexcept : native_(std::exchange(other.native_, invalid)) {}
    PipeEnd& operator=(PipeEnd&& other) noexcept;
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    ~PipeEnd() { close(); }

    bool is_open() const { return native_ != invalid; }
    void close();
    std::intptr_t native() const { return native_; }

    // Reads up to buffer.size() bytes; 0 means end of input. Interrupted reads are retried.
    Result<std::size_t> read(std::span<char> buffer);
    // Waits at most `limit` for something to read (or the end of input); false when nothing came.
    Result<bool> wait_readable(std::chrono::milliseconds limit);
    // Writes every byte: partial writes go on, interrupted ones are retried,
    // a write that accepts nothing fails (kind WriteZero).
    Status write_all(std::span<const char> bytes);

    static constexpr std::intptr_t invalid = -1;

private:
    std::intptr_t native_ = invalid;
};

struct CollectedOutput {
    std::string out;
    std::string err;
};

// Reads both pipes at once until both have ended, so neither can fill up and
// stall the child. A closed (absent) end counts as already ended. Unbounded:
// for children of our own; the product's runs go through run_bounded.
Result<CollectedOutput> read_both(PipeEnd& out, PipeEnd& err);

}  // namespace platform
