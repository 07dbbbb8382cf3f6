/*
 * Carries out the single OS steps of stream sockets on POSIX, for Unix socket paths and for
 * 127.0.0.1. A new descriptor goes straight into a Socket, so an early error return closes it.
 * Listening runs through socket, bind and listen before a SocketListener takes the Socket over;
 * both connecting functions build an address and share connect_to. Calls that may be interrupted
 * are repeated on EINTR, and other failures come back as OsError values.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/local_socket.hpp"

namespace platform {

namespace {

int fd_of(std::intptr_t native) { return static_cast<int>(native); }

// A new stream socket of `family`, closed on exec: no child keeps it.
Result<Socket> new_socket(int family) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return last_os_error("socket");
    return Socket(fd);
}

Result<sockaddr_un> unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The `>=` keeps room for the terminating NUL, which the zeroed structure supplies: where
    // sun_path has 108 bytes, a path of 107 fits and one of 108 is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return OsError{"socket address " + path, 0, "a Unix socket's path holds 1 to 107 bytes"};
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// Port and address are stored in network byte order. Port 0, which listen_loopback passes, asks
// the system to pick a free one at bind.
sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// connect, retried when interrupted; refused or absent: kind NotFound.
Status connect_to(std::intptr_t native, const sockaddr* address, socklen_t size, const std::string& what) {
    for (;;) {
        if (::connect(fd_of(native), address, size) == 0) return success();
        if (errno == EINTR) continue;
        OsError error = last_os_error("connect " + what);
        // ENOENT means no socket file at the path, ECONNREFUSED that nobody listens there; one
        // kind for both lets a caller tell an absent peer from other failures.
        if (errno == ECONNREFUSED || errno == ENOENT) error.kind = ErrorKind::NotFound;
        return error;
    }
}

}  // namespace

void Socket::close() {
    // The member is set to `invalid` before the descriptor is closed, so a second close, or the
    // destructor after an explicit one, does nothing and cannot hit a reused descriptor number.
    if (native_ != invalid) (void)::close(fd_of(std::exchange(native_, invalid)));  // released even on error
}

Status Socket::set_timeout(std::chrono::milliseconds limit) {
    timeval value{};
    // 1500 ms becomes 1 s and 500000 µs. A limit of 0 gives a zero timeval, which the OS takes as
    // no timeout at all.
    value.tv_sec = static_cast<time_t>(limit.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    // Receiving is set first; if the option for sending then fails, the new receive timeout stays
    // in force.
    for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        if (setsockopt(fd_of(native_), SOL_SOCKET, option, &value, sizeof value) != 0) {
            return last_os_error("setsockopt");
        }
    }
    return success();
}

Result<std::size_t> Socket::send_some(std::string_view bytes) {
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone is an error here, not SIGPIPE.
        const ssize_t sent = ::send(fd_of(native_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::size_t>(sent);
        // A wait that outlasts set_timeout's limit ends with EAGAIN, so it is returned as an error
        // and not tried again.
        if (errno != EINTR) return last_os_error("send");
    }
}

Status Socket::end_sending() {
    // Only the sending direction is shut: a reply can still be read with receive_to_end
    // afterwards.
    if (::shutdown(fd_of(native_), SHUT_WR) != 0) return last_os_error("shutdown");
    return success();
}

Result<std::size_t> Socket::receive_some(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd_of(native_), buffer, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return last_os_error("recv");
    }
}

Result<SocketListener> SocketListener::listen_unix(const std::string& path) {
    // The path is checked before anything is touched, so one that is empty or too long fails
    // without a file being unlinked.
    auto address = unix_address(path);
    if (!address) return address.error();
    auto socket = new_socket(AF_UNIX);
    if (!socket) return socket.error();
    (void)::unlink(path.c_str());  // an old socket of the same name; none is fine
    const int fd = fd_of(socket.value().native());
    // bind creates the socket file and fails with EADDRINUSE when the path exists, which is why
    // the unlink comes first. Closing the listener frees only the descriptor; the file stays until
    // it is unlinked, as the next listen at this path does.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof address.value()) != 0) {
        return last_os_error("bind " + path);
    }
    if (::listen(fd, SOMAXCONN) != 0) return last_os_error("listen " + path);
    return SocketListener(std::move(socket.value()), 0);
}

Result<SocketListener> SocketListener::listen_loopback() {
    auto socket = new_socket(AF_INET);
    if (!socket) return socket.error();
    const int fd = fd_of(socket.value().native());
    sockaddr_in address = loopback_address(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return last_os_error("bind 127.0.0.1");
    }
    if (::listen(fd, SOMAXCONN) != 0) return last_os_error("listen 127.0.0.1");
    socklen_t size = sizeof address;
    // `address` still holds port 0 at this point; getsockname overwrites it with the port bind was
    // given, which port() then reports.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return last_os_error("getsockname");
    return SocketListener(std::move(socket.value()), ntohs(address.sin_port));
}

Result<Socket> SocketListener::accept() {
    for (;;) {
        // SOCK_CLOEXEC has to be asked for here, as an accepted socket does not take it from the
        // listener; setting it in the same call leaves no moment in which a child started by
        // another thread could inherit the descriptor.
        const int fd = ::accept4(fd_of(socket_.native()), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return Socket(fd);
        // A connection its client gave up before we took it is not our error.
        if (errno != EINTR && errno != ECONNABORTED) return last_os_error("accept");
    }
}

Result<Socket> connect_unix(const std::string& path) {
    auto address = unix_address(path);
    if (!address) return address.error();
    auto socket = new_socket(AF_UNIX);
    if (!socket) return socket.error();
    auto connected = connect_to(socket.value().native(), reinterpret_cast<const sockaddr*>(&address.value()),
                                sizeof address.value(), path);
    if (!connected) return connected.error();
    // Moving leaves the Socket inside the local result invalid, so its destructor does not close
    // the descriptor being handed out.
    return std::move(socket.value());
}

Result<Socket> connect_loopback(std::uint16_t port) {
    auto socket = new_socket(AF_INET);
    if (!socket) return socket.error();
    const sockaddr_in address = loopback_address(port);
    auto connected = connect_to(socket.value().native(), reinterpret_cast<const sockaddr*>(&address), sizeof address,
                                "127.0.0.1:" + std::to_string(port));
    if (!connected) return connected.error();
    return std::move(socket.value());
}

}  // namespace platform
