// What a call on a socket is named by: the path of a path socket, or the
// address of a peer on the loopback. Internal to the call watch.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace platform::posix {

// One of the two is set when the socket has such a name; neither otherwise
// (an abstract or unnamed Unix socket, a peer that is not on the loopback).
struct SocketName {
    std::string path;  // absolute, resolved against the working folder of the caller that named it
    std::string peer;  // "127.0.0.1:8080", "[::1]:8080"
};

// The names of the sockets a watch has seen, on the watch's thread: what a
// connect or a bind named is remembered by the socket ("socket:[inode]"), so
// that a socket reached through a relative path keeps the path its caller
// meant; other sockets are asked for their addresses once.
class SocketNames {
public:
    // `socket` is the /proc link of the caller's descriptor `fd` ("socket:[inode]");
    // `address` and `length` a struct sockaddr of the caller's.

    // A connect: the peer it names, remembered.
    SocketName connect(pid_t tid, const std::string& socket, std::uint64_t address, std::uint64_t length);
    // A bind: the name it gives the socket, remembered.
    SocketName bind(pid_t tid, const std::string& socket, std::uint64_t address, std::uint64_t length);
    // A sendto: its destination when it names one, else the socket's.
    SocketName send_to(pid_t tid, const std::string& socket, int fd, std::uint64_t address, std::uint64_t length);
    // A sendmsg or sendmmsg: the msg_name of the caller's struct msghdr at
    // `header` when it names one, else the socket's.
    SocketName send_message(pid_t tid, const std::string& socket, int fd, std::uint64_t header);
    // Any other call on the socket: what a connect or a bind on it named,
    // else its peer's address, else its own.
    SocketName of_descriptor(pid_t tid, const std::string& socket, int fd);

private:
    // What the address bytes name; a relative path is resolved through what
    // was bound, else against the caller's working folder.
    SocketName named(pid_t tid, const std::string& bytes) const;
    void remember(const std::string& socket, const SocketName& name);

    std::map<std::string, SocketName> by_socket_;
    std::map<std::string, std::string> bound_paths_;  // the path as bound -> resolved
};

// Whether a /proc descriptor link names a socket.
bool is_socket(const std::string& link);

}  // namespace platform::posix
