// Watching a child's file-system calls one by one, and holding one of them.
//
// On Linux a child started with ChildRequest::call_watch installs, between
// fork and exec (no_new_privs first), a seccomp filter that reports its
// watched calls through seccomp user notification; the filter is inherited by
// every thread and every process the child starts. The notification
// descriptor comes back to us and the watch answers each reported call on a
// thread of its own: at once when the call's path lies outside the watch's
// root, else when the handler returns. A call the handler holds (by not
// returning) waits in the kernel at its entry; the calling thread does
// nothing else meanwhile. Calls outside the watched set never leave the
// kernel.
//
// On Windows the watch's thread creates the child under the debugging
// interface, and so debugs it and everything it starts; a breakpoint at each
// watched entry point of ntdll stops the calling process, and the watch
// continues it at once when the call's path lies outside the root, else when
// the handler returns. A held call keeps its whole process still (a debugged
// process stops with its thread). The calls are named, and their flags
// given, as Linux's nearest calls: an open or a create is "openat" with
// Linux's open flags, an attribute query "newfstatat", a listing
// "getdents64", a rename "rename" (renameat2 with RENAME_NOREPLACE when it
// keeps an existing target),
// a deletion "unlinkat", a new size "ftruncate" or "fallocate", a lock or an
// unlock "fcntl" F_SETLK or F_SETLKW with its range, a write "write" or
// "pwrite64" (at an offset). A path under the root is the root as given,
// then its names below the root separated by '/'.
//
// Watched on Linux: calls that name or change a path (open, openat, openat2, creat,
// the stat family, access, rename, link, symlink, unlink, mkdir, rmdir,
// truncate), directory listings (getdents64), locks (flock, fcntl's lock
// commands), writes to descriptors other than the three standard streams
// (write, pwrite64, writev, pwritev, pwritev2, ftruncate, fallocate),
// inotify watches, and socket calls (connect, bind, accept, accept4, sendto,
// sendmsg, sendmmsg). A call on a socket is under the root when the socket
// is a path socket there; one whose peer is on the loopback (127.0.0.0/8,
// ::1) is passed on whatever the root.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/process/child.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform {

// An fcntl record lock as the caller's struct flock gives it.
struct RecordLock {
    enum class Type { Read, Write, Unlock };
    enum class Base { Start, Current, End };  // what `start` counts from
    Type type = Type::Read;
    Base base = Base::Start;
    std::int64_t start = 0;
    std::int64_t length = 0;  // 0: to the end of the file, however it grows
    bool operator==(const RecordLock&) const = default;
};

struct WatchedCall {
    std::uint32_t thread_id = 0;  // the calling thread, as our process sees it
    std::string name;             // the call's own name: "openat", "renameat2", "flock", "pwrite64", ...
    // Absolute and resolved against the caller's working folder or the call's
    // descriptor; for a call on a descriptor (a lock, a write, a listing) the
    // path the descriptor is open on; for a symlink the link's target, read
    // from the link's folder. "." and ".." are folded away, links are not
    // followed. Empty when it cannot be read.
    std::string path;
    std::string second_path;  // the new name of a rename or link, the link made by a symlink
    std::uint64_t flags = 0;  // open flags, rename flags, the flock operation, the fcntl command, ...
    // A call on a socket: `path` is the socket's path when it is a path
    // socket (the peer's for a connect or a send, else its own), and `peer`
    // the address of a peer on the loopback ("127.0.0.1:8080", "[::1]:8080";
    // a listening socket's own address for an accept).
    std::string peer;
    std::optional<RecordLock> record_lock;  // fcntl's lock commands, when the struct flock could be read
    // Made by a process the child started (or one those started), not by
    // the child's own process: a daemon, a helper.
    bool by_started_process = false;
};

// Whether the flags of a watched open (open, openat, openat2, creat) ask for
// writing, creating or truncating: the open may change the file. The flags
// are Linux's, in which the Windows watch gives its opens too.
inline bool opens_for_writing(std::uint64_t open_flags) {
    constexpr std::uint64_t writing = 01 | 02 | 0100 | 01000;  // O_WRONLY, O_RDWR, O_CREAT, O_TRUNC
    return (open_flags & writing) != 0;
}

// Called for each watched call under the watch's root, on the watch's thread
// (one per watched child: handlers of several watches run at once). The call
// goes on when it returns.
using CallHandler = std::function<void(const WatchedCall&)>;

// A CallWatch is the ChildCallFilter (process/child.hpp) that ChildRequest::call_watch
// takes: the child start sees only that interface, so programs that never
// watch calls do not link the filter's library.
class CallWatch final : public ChildCallFilter {
public:
    // Nothing when children can be started with a call watch here; else why
    // not (a kernel without seccomp user notification, a policy that refuses
    // seccomp or the reading of a child's memory, a system that refuses us
    // as a debugger). Probed once per process by a short-lived child that
    // installs the filter and whose memory and working folder we then read,
    // as the watch does; on Windows, that we debug up to its loader's
    // breakpoint, with the watched entry points found and trapped.
    static Status available();

    // A watch for one child (give it to ChildRequest::call_watch) that passes
    // `handler` every watched call whose path or second path lies under `root`.
    CallWatch(std::string root, CallHandler handler);
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;
    // Stops watching and waits for the watch's thread; a handler still
    // running is waited for, so whoever holds a call releases it first. Calls
    // made after the end fail (ENOSYS), and on Windows the processes still
    // debugged end: end a watch after its child.
    ~CallWatch();

    // Calls answered at once because they lay outside the root (or their
    // paths could not be read). Safe to call from the handler.
    std::uint64_t calls_outside_root() const;

    // ChildCallFilter, for the child start: the filter's program, and the
    // notification descriptor of the child just started, whose process id tells its own
    // calls from those of the processes it starts (one child per watch: its
    // thread starts here).
    Result<std::vector<std::uint8_t>> program() const override;
    Status adopt(PipeEnd notifications, std::uint32_t child_id) override;
    Status start_watched(const std::function<Status()>& create) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
