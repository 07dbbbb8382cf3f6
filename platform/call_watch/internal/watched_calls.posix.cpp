// The watched set and its filter. Everything not reported is allowed inside
// the kernel: a call the filter lets through costs a few BPF instructions,
// a reported one a round trip through the watch's thread.
#include "platform/call_watch/internal/watched_calls.posix.hpp"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "platform/process/internal/call_filter_install.posix.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform::posix {

namespace {

constexpr std::uint64_t creat_flags = O_CREAT | O_WRONLY | O_TRUNC;

// clang-format off
constexpr std::array<CallShape, 42> shapes{{
    {.name = "open", .path = 0, .flags = 1},
    {.name = "openat", .dirfd = 0, .path = 1, .flags = 2},
    {.name = "openat2", .dirfd = 0, .path = 1, .flags = 2, .flags_in_open_how = true},
    {.name = "creat", .path = 0, .fixed_flags = creat_flags},
    {.name = "stat", .path = 0},
    {.name = "lstat", .path = 0},
    {.name = "newfstatat", .dirfd = 0, .path = 1, .flags = 3},
    {.name = "statx", .dirfd = 0, .path = 1, .flags = 2},
    {.name = "access", .path = 0, .flags = 1},
    {.name = "faccessat", .dirfd = 0, .path = 1, .flags = 2},
    {.name = "faccessat2", .dirfd = 0, .path = 1, .flags = 2},
    {.name = "rename", .path = 0, .second_path = 1},
    {.name = "renameat", .dirfd = 0, .path = 1, .second_dirfd = 2, .second_path = 3},
    {.name = "renameat2", .dirfd = 0, .path = 1, .second_dirfd = 2, .second_path = 3, .flags = 4},
    {.name = "link", .path = 0, .second_path = 1},
    {.name = "linkat", .dirfd = 0, .path = 1, .second_dirfd = 2, .second_path = 3, .flags = 4},
    {.name = "symlink", .path = 0, .second_path = 1, .path_is_link_target = true},
    {.name = "symlinkat", .path = 0, .second_dirfd = 1, .second_path = 2, .path_is_link_target = true},
    {.name = "unlink", .path = 0},
    {.name = "unlinkat", .dirfd = 0, .path = 1, .flags = 2},
    {.name = "mkdir", .path = 0},
    {.name = "mkdirat", .dirfd = 0, .path = 1},
    {.name = "rmdir", .path = 0},
    {.name = "truncate", .path = 0},
    {.name = "getdents64", .fd = 0},
    {.name = "inotify_add_watch", .path = 1, .flags = 2},
    {.name = "flock", .fd = 0, .flags = 1},
    {.name = "fcntl", .reported = Reported::LockCommands, .fd = 0, .flags = 1, .lock = 2},
    {.name = "write", .reported = Reported::AboveStandardStreams, .fd = 0},
    {.name = "pwrite64", .reported = Reported::AboveStandardStreams, .fd = 0},
    {.name = "writev", .reported = Reported::AboveStandardStreams, .fd = 0},
    {.name = "pwritev", .reported = Reported::AboveStandardStreams, .fd = 0},
    {.name = "pwritev2", .reported = Reported::AboveStandardStreams, .fd = 0},
    {.name = "ftruncate", .reported = Reported::AboveStandardStreams, .fd = 0},
    {.name = "fallocate", .reported = Reported::AboveStandardStreams, .fd = 0, .flags = 1},
    {.name = "connect", .fd = 0, .socket_address = SocketAddress::Connected, .address = 1, .address_length = 2},
    {.name = "bind", .fd = 0, .socket_address = SocketAddress::Bound, .address = 1, .address_length = 2},
    {.name = "accept", .fd = 0},
    {.name = "accept4", .fd = 0, .flags = 3},
    {.name = "sendto", .fd = 0, .socket_address = SocketAddress::Sent, .address = 4, .address_length = 5},
    {.name = "sendmsg", .reported = Reported::NotTheHandOver, .fd = 0, .socket_address = SocketAddress::Sent, .message = 1},
    {.name = "sendmmsg", .fd = 0, .socket_address = SocketAddress::Sent, .message = 1},
}};
// clang-format on

constexpr int lock_commands[] = {F_SETLK, F_SETLKW, F_GETLK, F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK};

struct FilterContext {
    void operator()(scmp_filter_ctx context) const { seccomp_release(context); }
};

Status add_rules(scmp_filter_ctx context, int number, const CallShape& shape) {
    int rc = 0;
    switch (shape.reported) {
        case Reported::Always: rc = seccomp_rule_add(context, SCMP_ACT_NOTIFY, number, 0); break;
        case Reported::LockCommands:
            for (const int command : lock_commands) {
                rc = seccomp_rule_add(context, SCMP_ACT_NOTIFY, number, 1,
                                      SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(command)));
                if (rc != 0) break;
            }
            break;
        case Reported::AboveStandardStreams:
            rc = seccomp_rule_add(context, SCMP_ACT_NOTIFY, number, 1, SCMP_A0(SCMP_CMP_GT, 2));
            break;
        case Reported::NotTheHandOver:
            rc = seccomp_rule_add(context, SCMP_ACT_NOTIFY, number, 1,
                                  SCMP_A2(SCMP_CMP_NE, static_cast<scmp_datum_t>(hand_over_send_flags)));
            break;
    }
    if (rc != 0) return os_error("seccomp_rule_add " + std::string(shape.name), -rc);
    return success();
}

// libseccomp writes the program to a descriptor only: a memory file takes it.
Result<std::vector<std::uint8_t>> exported_program(scmp_filter_ctx context) {
    const int fd = memfd_create("call-filter", MFD_CLOEXEC);
    if (fd < 0) return last_os_error("memfd_create");
    PipeEnd file(fd);
    if (const int rc = seccomp_export_bpf(context, fd); rc != 0) return os_error("seccomp_export_bpf", -rc);
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) return last_os_error("lseek");
    std::vector<std::uint8_t> program(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < program.size()) {
        const ssize_t n = pread(fd, program.data() + got, program.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return n < 0 ? Result<std::vector<std::uint8_t>>(last_os_error("pread"))
                         : Result<std::vector<std::uint8_t>>(OsError{"pread", 0, "the program was cut short"});
        got += static_cast<std::size_t>(n);
    }
    return program;
}

Result<WatchedCalls> build() {
    std::unique_ptr<void, FilterContext> context(seccomp_init(SCMP_ACT_ALLOW));
    if (!context) return OsError{"seccomp_init", 0, "libseccomp could not start a filter"};
    // Calls of another architecture (a 32-bit program on a 64-bit kernel)
    // go on unwatched instead of ending the caller.
    if (const int rc = seccomp_attr_set(context.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ALLOW); rc != 0) {
        return os_error("seccomp_attr_set SCMP_FLTATR_ACT_BADARCH", -rc);
    }
    WatchedCalls calls;
    for (const CallShape& shape : shapes) {
        const int number = seccomp_syscall_resolve_name(std::string(shape.name).c_str());
        if (number == __NR_SCMP_ERROR || number < 0) continue;  // not a call of this architecture
        if (auto added = add_rules(context.get(), number, shape); !added) return added.error();
        calls.by_number[number] = &shape;
    }
    auto program = exported_program(context.get());
    if (!program) return program.error();
    calls.program = std::move(program.value());
    return calls;
}

}  // namespace

Result<const WatchedCalls*> watched_calls() {
    static const Result<WatchedCalls> built = build();
    if (!built) return built.error();
    return &built.value();
}

}  // namespace platform::posix
