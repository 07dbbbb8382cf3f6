// Child processes: start from an argument list with environment overrides,
// standard streams inherited, piped or from the null device; pipes; wait,
// exit poll and forced termination.
//
// Every pipe end we hold is close-on-exec (non-inheritable), so a child never
// holds another child's pipe open. A child is started in a group of its own
// (a process group on POSIX, a job object on Windows) so that terminating it
// also ends what it started; if our process is interrupted (Ctrl-C, SIGTERM),
// every group still running is ended before we go.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform {

enum class StdioMode { Inherit, Pipe, Null };

struct ProcessSpec {
    std::string program;                                     // path of the executable
    std::vector<std::string> arguments;                      // after the program
    std::vector<std::pair<std::string, std::string>> environment;  // set on top of ours, in order
    StdioMode stdin_mode = StdioMode::Inherit;
    StdioMode stdout_mode = StdioMode::Inherit;
    StdioMode stderr_mode = StdioMode::Inherit;
    // Start the child in a group of its own; false keeps it in ours, so that
    // terminating our group ends it too.
    bool own_group = true;
};

// An owned pipe end (file descriptor or HANDLE). Move-only; closes on release.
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
    // Writes every byte: partial writes go on, interrupted ones are retried,
    // a write that accepts nothing fails (kind WriteZero).
    Status write_all(std::span<const char> bytes);

    static constexpr std::intptr_t invalid = -1;

private:
    std::intptr_t native_ = invalid;
};

// Both output streams of a child, read to their end.
struct CollectedOutput {
    std::string out;
    std::string err;
};

// Reads both pipes at once until both have ended, so neither can fill up and
// stall the child. A closed (absent) end counts as already ended.
Result<CollectedOutput> read_both(PipeEnd& out, PipeEnd& err);

// The exit code of a child ended by Child::terminate: -1 on POSIX (killed by
// a signal), 1 on Windows (ended with that code).
extern const int terminated_exit_code;

// Exit poll result: the exit code when the child has exited.
using ExitPoll = std::optional<int>;

class Child {
public:
    // Starts the child without waiting for it.
    static Result<Child> start(const ProcessSpec& spec);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Closes our handles and leaves the process running.
    ~Child();

    // Our ends of the child's piped streams; each is handed out once.
    std::optional<PipeEnd> take_stdin();
    std::optional<PipeEnd> take_stdout();
    std::optional<PipeEnd> take_stderr();

    // Blocks until the child has exited; its exit code, -1 when it was ended by a signal.
    Result<int> wait();
    // Does not block: the exit code when the child has exited, nothing while it runs.
    Result<ExitPoll> try_wait();
    // Ends the child and its group at once; wait() then reports
    // terminated_exit_code.
    Status terminate();

    std::uint32_t id() const;

private:
    Child() = default;
    void release();

    std::intptr_t process_ = -1;  // pid / process HANDLE
    std::intptr_t group_ = -1;    // process group id / job HANDLE
    std::optional<int> exit_code_;
    std::optional<PipeEnd> stdin_, stdout_, stderr_;
};

// The process's arguments as UTF-8 text, the program's name first.
std::vector<std::string> process_arguments(int argc, char** argv);

// Id of our own process.
std::uint32_t current_process_id();

// Whether the process with this id is still running (an exited child that has
// not been waited for counts as ended).
bool process_running(std::uint32_t id);

}  // namespace platform
