// Installing a call filter that reports through a new notification
// descriptor, in a forked child (between fork and exec: system calls only);
// internal to the filter's hand-over.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::posix {

// The program's bytes as the kernel takes them (aligned sock_filter entries).
inline std::vector<sock_filter> filter_entries(const std::vector<std::uint8_t>& bytes) {
    std::vector<sock_filter> entries(bytes.size() / sizeof(sock_filter));
    if (!entries.empty()) std::memcpy(entries.data(), bytes.data(), entries.size() * sizeof(sock_filter));
    return entries;
}

enum class FilterStep { NoNewPrivileges, Filter };

// The flags of the sendmsg that hands the notification descriptor over: the filter lets
// that call through, which nobody could answer yet. MSG_CONFIRM and MSG_EOR
// mean nothing on the hand-over's Unix stream socket; a product's sendmsg
// goes unwatched only when it passes exactly these flags.
inline constexpr int hand_over_send_flags = MSG_NOSIGNAL | MSG_CONFIRM | MSG_EOR;

// Sets no_new_privs (without it an unprivileged process may not install a
// filter; with it no set-user-id program gains rights under the filter),
// then installs `program` with a new notification descriptor. The
// descriptor (close-on-exec), or -1 with errno set and `failed` naming the step.
inline int install_call_filter(const sock_fprog& program, FilterStep& failed) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        failed = FilterStep::NoNewPrivileges;
        return -1;
    }
    const long notifications =
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (notifications < 0) {
        failed = FilterStep::Filter;
        return -1;
    }
    return static_cast<int>(notifications);
}

inline const char* filter_step_call(FilterStep step) {
    return step == FilterStep::NoNewPrivileges ? "prctl PR_SET_NO_NEW_PRIVS" : "seccomp";
}

}  // namespace platform::posix
