// Loopback TCP through Winsock; Unix sockets are not offered here (Wine has
// no AF_UNIX, and the stand-in's Windows daemon talks TCP).
//
// winsock2.h first, in a block of its own: it brings windows.h in the order it needs.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "platform/local_socket.hpp"

namespace platform {

namespace {

SOCKET socket_of(std::intptr_t native) { return static_cast<SOCKET>(native); }

OsError last_socket_error(std::string call) { return os_error(std::move(call), WSAGetLastError()); }

// Winsock is started once for the process and never stopped: it ends with it.
Status start_winsock() {
    static int started = -1;
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (started != 0) return os_error("WSAStartup", started);
    return success();
}

// A new TCP socket that no child inherits.
Result<Socket> new_socket() {
    if (auto ready = start_winsock(); !ready) return ready.error();
    const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return last_socket_error("WSASocketW");
    return Socket(static_cast<std::intptr_t>(socket));
}

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

OsError no_unix_sockets(const std::string& path) {
    return OsError{"socket " + path, 0, "Unix sockets are not offered on Windows here", ErrorKind::Other};
}

}  // namespace

void Socket::close() {
    if (native_ != invalid) (void)::closesocket(socket_of(std::exchange(native_, invalid)));
}

Status Socket::set_timeout(std::chrono::milliseconds limit) {
    const DWORD value = static_cast<DWORD>(limit.count());
    for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        if (setsockopt(socket_of(native_), SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) !=
            0) {
            return last_socket_error("setsockopt");
        }
    }
    return success();
}

Result<std::size_t> Socket::send_some(std::string_view bytes) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));  // send takes an int
    const int sent = ::send(socket_of(native_), bytes.data(), chunk, 0);
    if (sent == SOCKET_ERROR) return last_socket_error("send");
    return static_cast<std::size_t>(sent);
}

Status Socket::end_sending() {
    if (::shutdown(socket_of(native_), SD_SEND) != 0) return last_socket_error("shutdown");
    return success();
}

Result<std::size_t> Socket::receive_some(char* buffer, std::size_t size) {
    const int n = ::recv(socket_of(native_), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
    if (n == SOCKET_ERROR) return last_socket_error("recv");
    return static_cast<std::size_t>(n);
}

Result<SocketListener> SocketListener::listen_unix(const std::string& path) { return no_unix_sockets(path); }

Result<SocketListener> SocketListener::listen_loopback() {
    auto socket = new_socket();
    if (!socket) return socket.error();
    const SOCKET native = socket_of(socket.value().native());
    sockaddr_in address = loopback_address(0);
    if (::bind(native, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return last_socket_error("bind 127.0.0.1");
    }
    if (::listen(native, SOMAXCONN) != 0) return last_socket_error("listen 127.0.0.1");
    int size = sizeof address;
    if (::getsockname(native, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return last_socket_error("getsockname");
    }
    return SocketListener(std::move(socket.value()), ntohs(address.sin_port));
}

Result<Socket> SocketListener::accept() {
    for (;;) {
        const SOCKET accepted = ::accept(socket_of(socket_.native()), nullptr, nullptr);
        if (accepted != INVALID_SOCKET) {
            // Not inherited: an accepted socket takes the listener's flag only in newer systems.
            (void)SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
            return Socket(static_cast<std::intptr_t>(accepted));
        }
        // A connection its client gave up before we took it is not our error.
        if (WSAGetLastError() != WSAECONNRESET) return last_socket_error("accept");
    }
}

Result<Socket> connect_unix(const std::string& path) { return no_unix_sockets(path); }

Result<Socket> connect_loopback(std::uint16_t port) {
    auto socket = new_socket();
    if (!socket) return socket.error();
    const sockaddr_in address = loopback_address(port);
    if (::connect(socket_of(socket.value().native()), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
        0) {
        OsError error = last_socket_error("connect 127.0.0.1:" + std::to_string(port));
        if (error.code == WSAECONNREFUSED) error.kind = ErrorKind::NotFound;
        return error;
    }
    return std::move(socket.value());
}

}  // namespace platform
