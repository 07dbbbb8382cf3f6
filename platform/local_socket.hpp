// Stream sockets between the processes of one machine: a Unix socket named by
// a path (POSIX; AF_UNIX is not offered on Windows here), or TCP on the
// loopback address 127.0.0.1. What a product's daemon and its clients talk
// over (the stand-in plays such products). Sockets are never inherited by a
// child; every wait on one is bounded by its timeout.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"

namespace platform {

// One connected socket, closed when it goes.
class Socket {
public:
    Socket() = default;
    explicit Socket(std::intptr_t native) : native_(native) {}
    Socket(Socket&& other) noexcept : native_(std::exchange(other.native_, invalid)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(native_, other.native_);
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    bool is_open() const { return native_ != invalid; }
    std::intptr_t native() const { return native_; }
    void close();

    // Every later send and receive that waits longer than `limit` fails.
    Status set_timeout(std::chrono::milliseconds limit);
    // Sends every byte: partial sends go on, interrupted ones are retried.
    Status send_all(std::string_view bytes);
    // Ends our sending side: the peer's receive reads the end.
    Status end_sending();
    // Receives until the peer has ended its side; more than `cap` bytes
    // fails (kind TooLarge).
    Result<std::string> receive_to_end(std::size_t cap);

    static constexpr std::intptr_t invalid = -1;  // also INVALID_SOCKET

private:
    // One send or receive of the OS, retried when interrupted: how many bytes
    // it took (at least one for a send) or gave (0: the peer's end).
    Result<std::size_t> send_some(std::string_view bytes);
    Result<std::size_t> receive_some(char* buffer, std::size_t size);

    std::intptr_t native_ = invalid;
};

// A listening socket, closed when it goes.
class SocketListener {
public:
    // Listens on a Unix socket at `path`, relative to the working folder when
    // it is (a long folder's socket is reached from inside it: sun_path holds
    // 107 bytes); an old socket file at the path is replaced.
    static Result<SocketListener> listen_unix(const std::string& path);
    // Listens on 127.0.0.1, at a port the system picks (port()).
    static Result<SocketListener> listen_loopback();

    SocketListener(SocketListener&& other) noexcept
        : socket_(std::move(other.socket_)), port_(std::exchange(other.port_, 0)) {}
    SocketListener& operator=(SocketListener&&) = delete;
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits for the next connection.
    Result<Socket> accept();

private:
    SocketListener(Socket socket, std::uint16_t port) : socket_(std::move(socket)), port_(port) {}
    Socket socket_;
    std::uint16_t port_ = 0;
};

// Connects to the Unix socket at `path` (relative to the working folder when
// it is); none there, or nobody listening, fails with kind NotFound.
Result<Socket> connect_unix(const std::string& path);
// Connects to 127.0.0.1 at `port`; nobody listening fails with kind NotFound.
Result<Socket> connect_loopback(std::uint16_t port);

}  // namespace platform
