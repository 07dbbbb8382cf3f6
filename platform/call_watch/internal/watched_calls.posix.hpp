// The calls a call watch reports, where each keeps its paths and flags, and
// the seccomp filter that reports them; internal to the call watch.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::posix {

// Which of a call's invocations the filter reports.
enum class Reported {
    Always,
    LockCommands,          // fcntl: the record-lock commands only
    AboveStandardStreams,  // calls on a descriptor: not on 0, 1 or 2
    NotTheHandOver         // sendmsg: not the child start's hand-over of the notification descriptor
};

// What a socket call's address argument names, and whether the watch
// remembers it for the socket's later calls.
enum class SocketAddress {
    None,
    Connected,  // the peer (connect): remembered
    Bound,      // the socket itself (bind): remembered
    Sent        // the datagram's destination (sendto, sendmsg), when given; else the socket's peer
};

// Where a watched call keeps what the watch reports: argument indexes, -1 for none.
struct CallShape {
    std::string_view name;
    Reported reported = Reported::Always;
    int dirfd = -1;                    // the folder `path` is relative to; none: the working folder
    int path = -1;                     // a path text
    int second_dirfd = -1;             // the folder `second_path` is relative to; none: the working folder
    int second_path = -1;              // a second path text (a rename's or link's new name, a symlink's link)
    int fd = -1;                       // the descriptor the call works on: its path is the call's path
    int flags = -1;                    // the flags, operation, command or mode
    bool flags_in_open_how = false;    // `flags` points at a struct open_how, whose first field they are
    std::uint64_t fixed_flags = 0;     // the flags when no argument holds them (creat)
    bool path_is_link_target = false;  // a symlink's target: relative to the link's folder
    int lock = -1;                     // a struct flock (fcntl's lock commands)
    SocketAddress socket_address = SocketAddress::None;
    int address = -1;         // a struct sockaddr
    int address_length = -1;  // its length
    int message = -1;         // a struct msghdr (or the first struct mmsghdr) whose msg_name may hold the address
};

struct WatchedCalls {
    std::vector<std::uint8_t> program;          // the filter, as the bytes of struct sock_filter entries
    std::map<int, const CallShape*> by_number;  // the watched calls this architecture has
};

// Built once per process with libseccomp; calls this architecture lacks are
// left out. Fails when libseccomp cannot build the filter.
Result<const WatchedCalls*> watched_calls();

}  // namespace platform::posix
