// The guard that ends the marked processes, and removes our folders, when we
// are killed outright.
//
// A daemon of the product left its session and came to us as an orphan: no
// parent-death signal is armed for it, so a SIGKILL of our process would
// leave it running; and nothing of ours would be left to remove the folders
// it ran in. The guard is a forked copy of us that holds the read end of a
// pipe whose only writer is our process (close-on-exec: no child has it). We
// tell it each mark and each folder as it comes and goes; when the pipe ends,
// we have ended, and it kills every process whose environment holds a mark
// still registered, then removes the folders still registered, then exits.
// On a clean end we have ended every marked process and removed every folder
// already, and the exit sweep ends the guard.
//
// The guard runs in a copy of a process with other threads, whose locks may
// be held: it makes raw system calls only, into buffers of its own, and never
// allocates.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/internal/warning.hpp"
#include "platform/process/death_guard.hpp"
#include "platform/process/internal/raw_tree_removal.posix.hpp"

namespace platform {

namespace {

constexpr std::size_t slot_count = 64;
constexpr std::size_t slot_size = 4096;  // a line (sign, kind, entry, line feed) fits in one atomic pipe write

// The entries of one kind we registered: each stored with a NUL after it.
struct Registry {
    char entries[slot_count][slot_size];
    std::size_t lengths[slot_count];  // 0: a free slot
};

// The guard's state: touched only in the guard process (our copy stays empty).
struct GuardState {
    Registry marks;    // their carriers are killed
    Registry folders;  // removed once no carrier is left
    char input[2 * slot_size];
    std::size_t input_used;
    char environment[1 << 18];
    char listing[1 << 14];
};
GuardState guard_state;

long raw_read(int fd, void* buffer, std::size_t size) { return syscall(SYS_read, fd, buffer, size); }

// Applies one line from us: '+' to add or '-' to forget, then the kind ('m'
// a mark, 'f' a folder), then the entry.
void apply(const char* line, std::size_t length) {
    if (length < 3 || length - 2 >= slot_size) return;
    Registry& registry = line[1] == 'f' ? guard_state.folders : guard_state.marks;
    const char* entry = line + 2;
    const std::size_t size = length - 2;
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        const bool same = registry.lengths[slot] == size && std::memcmp(registry.entries[slot], entry, size) == 0;
        if (line[0] == '-' && same) {
            registry.lengths[slot] = 0;
            return;
        }
        if (line[0] == '+' && registry.lengths[slot] == 0) {
            std::memcpy(registry.entries[slot], entry, size);
            registry.entries[slot][size] = '\0';
            registry.lengths[slot] = size;
            return;
        }
    }
}

// Whether the NUL-separated environment holds a registered mark as an entry.
bool carries_mark(const char* environment, std::size_t size) {
    for (std::size_t start = 0; start < size;) {
        std::size_t end = start;
        while (end < size && environment[end] != '\0') ++end;
        for (std::size_t slot = 0; slot < slot_count; ++slot) {
            if (guard_state.marks.lengths[slot] == end - start &&
                std::memcmp(guard_state.marks.entries[slot], environment + start, end - start) == 0) {
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

// "/proc/<name>/environ" into `path`; false when the name is not a process id.
bool environ_path(const char* name, char (&path)[64]) {
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > 20) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    std::memcpy(path, "/proc/", 6);
    std::memcpy(path + 6, name, length);
    std::memcpy(path + 6 + length, "/environ", 9);
    return true;
}

long process_id(const char* name) {
    long id = 0;
    for (; *name != '\0'; ++name) id = id * 10 + (*name - '0');
    return id;
}

// One pass over every process: kills those that carry a mark; whether one did.
bool kill_carriers() {
    const int proc = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc < 0) return false;
    bool found = false;
    for (;;) {
        const long got = syscall(SYS_getdents64, proc, guard_state.listing, sizeof guard_state.listing);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
            unsigned short record = 0;
            std::memcpy(&record, guard_state.listing + at + 16, sizeof record);
            const char* name = guard_state.listing + at + 19;
            at += record;
            char path[64];
            if (!environ_path(name, path)) continue;
            const int file = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
            if (file < 0) continue;  // gone meanwhile, or not ours to read
            std::size_t size = 0;
            for (long n;
                 size < sizeof guard_state.environment &&
                 (n = raw_read(file, guard_state.environment + size, sizeof guard_state.environment - size)) > 0;) {
                size += static_cast<std::size_t>(n);
            }
            (void)syscall(SYS_close, file);
            if (carries_mark(guard_state.environment, size)) {
                (void)syscall(SYS_kill, process_id(name), SIGKILL);
                found = true;
            }
        }
    }
    (void)syscall(SYS_close, proc);
    return found;
}

// The guard process: reads marks and folders until the pipe ends, then ends
// the marks' carriers and removes the folders.
[[noreturn]] void run_guard(int from_us) {
    // Holding none of our descriptors (a listener's pipe would never end),
    // and out of our session and group: what ends them does not end it. The
    // close of the descriptors tells our process that it is out.
    (void)syscall(SYS_setsid);
    if (from_us > 0) (void)syscall(SYS_close_range, 0, from_us - 1, 0);
    (void)syscall(SYS_close_range, from_us + 1, ~0U, 0);
    for (;;) {
        const long n = raw_read(from_us, guard_state.input + guard_state.input_used,
                                sizeof guard_state.input - guard_state.input_used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        guard_state.input_used += static_cast<std::size_t>(n);
        std::size_t start = 0;
        for (std::size_t i = 0; i < guard_state.input_used; ++i) {
            if (guard_state.input[i] != '\n') continue;
            apply(guard_state.input + start, i - start);
            start = i + 1;
        }
        std::memmove(guard_state.input, guard_state.input + start, guard_state.input_used - start);
        guard_state.input_used -= start;
        if (guard_state.input_used == sizeof guard_state.input) guard_state.input_used = 0;  // a line too long: dropped
    }
    // Killed carriers' children come out as orphans, still marked: again
    // until a pass finds none, within a bound.
    for (int pass = 0; pass < 100 && kill_carriers(); ++pass) {
        const timespec pause{0, 20'000'000};
        (void)syscall(SYS_nanosleep, &pause, nullptr);
    }
    // No carrier is left to write into them.
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        if (guard_state.folders.lengths[slot] != 0) (void)posix::remove_tree_raw(guard_state.folders.entries[slot]);
    }
    syscall(SYS_exit_group, 0);
    __builtin_unreachable();
}

struct GuardLink {
    std::mutex lock;
    bool started = false;
    int to_guard = -1;  // -1: no guard
};

GuardLink& guard_link() {
    static GuardLink link;
    return link;
}

// Starts the guard. Called under the link's lock.
void start_guard(GuardLink& link) {
    link.started = true;
    int fds[2] = {-1, -1};  // a failed pipe2 leaves them as they are
    int out_of_group[2];    // the guard's end closes once it has left our group
    if (pipe2(fds, O_CLOEXEC) != 0 || pipe2(out_of_group, O_CLOEXEC) != 0) {
        warn_degraded(last_os_error("pipe2"), "a daemon of the product can outlive the program if it is killed");
        if (fds[0] >= 0) {
            (void)::close(fds[0]);
            (void)::close(fds[1]);
        }
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) run_guard(fds[0]);
    (void)::close(fds[0]);
    (void)::close(out_of_group[1]);
    // Until the guard has its own session, a kill of our group (as a terminal
    // or CI kills a job) would end it too, and with it what it is to remove.
    char none;
    while (pid > 0 && ::read(out_of_group[0], &none, 1) < 0 && errno == EINTR) {}
    (void)::close(out_of_group[0]);
    if (pid < 0) {
        warn_degraded(last_os_error("fork"), "a daemon of the product can outlive the program if it is killed");
        (void)::close(fds[1]);
        return;
    }
    link.to_guard = fds[1];
}

// Tells the guard one line; a guard that has gone is told nothing more.
void tell_guard(char sign, char kind, const std::string& entry) {
    GuardLink& link = guard_link();
    const std::lock_guard guard_lock(link.lock);
    if (!link.started) start_guard(link);
    if (link.to_guard < 0 || entry.size() + 3 > slot_size || entry.find('\n') != std::string::npos) return;
    const std::string line = std::string{sign, kind} + entry + "\n";
    ssize_t written;
    while ((written = ::write(link.to_guard, line.data(), line.size())) < 0 && errno == EINTR) {}
    if (written != static_cast<ssize_t>(line.size())) {
        (void)::close(link.to_guard);
        link.to_guard = -1;
    }
}

}  // namespace

void start_death_guard() {
    GuardLink& link = guard_link();
    const std::lock_guard guard_lock(link.lock);
    if (!link.started) start_guard(link);
}

EndsWithUs::EndsWithUs(std::string entry) : entry_(std::move(entry)) { tell_guard('+', 'm', entry_); }

EndsWithUs::~EndsWithUs() { tell_guard('-', 'm', entry_); }

RemovedWithUs::RemovedWithUs(std::string folder) : folder_(std::move(folder)) { tell_guard('+', 'f', folder_); }

RemovedWithUs::~RemovedWithUs() { tell_guard('-', 'f', folder_); }

}  // namespace platform
