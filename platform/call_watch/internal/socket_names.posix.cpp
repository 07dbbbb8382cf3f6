// Socket addresses are read from the caller's memory when its call names
// one; a socket's own addresses, when no call named them, through a copy of
// its descriptor (pidfd_getfd: the same permission as reading its memory).
#include "platform/call_watch/internal/socket_names.posix.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "platform/call_watch/internal/caller_memory.posix.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform::posix {

namespace {

// A watch remembers at most this many sockets; past it, it starts afresh.
constexpr std::size_t remembered_sockets = 4096;

template <typename Address>
std::optional<Address> as(const std::string& bytes) {
    if (bytes.size() < sizeof(Address)) return std::nullopt;
    Address address{};
    std::memcpy(&address, bytes.data(), sizeof address);
    return address;
}

// `port` in network order.
std::string with_port(const std::string& host, std::uint16_t port) { return host + ":" + std::to_string(ntohs(port)); }

std::optional<std::string> loopback_peer(const std::string& bytes) {
    sa_family_t family = AF_UNSPEC;
    if (bytes.size() < sizeof family) return std::nullopt;
    std::memcpy(&family, bytes.data(), sizeof family);
    if (family == AF_INET) {
        const auto address = as<sockaddr_in>(bytes);
        if (!address || (ntohl(address->sin_addr.s_addr) >> 24) != 127) return std::nullopt;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) return std::nullopt;
        return with_port(text, address->sin_port);
    }
    if (family == AF_INET6) {
        const auto address = as<sockaddr_in6>(bytes);
        if (!address) return std::nullopt;
        if (IN6_IS_ADDR_LOOPBACK(&address->sin6_addr)) return with_port("[::1]", address->sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&address->sin6_addr) && address->sin6_addr.s6_addr[12] == 127) {
            char text[INET_ADDRSTRLEN];
            if (inet_ntop(AF_INET, &address->sin6_addr.s6_addr[12], text, sizeof text) == nullptr) return std::nullopt;
            return with_port(text, address->sin6_port);
        }
    }
    return std::nullopt;
}

// The path of a path socket's address, as given; nothing for an abstract or unnamed one.
std::optional<std::string> unix_path(const std::string& bytes) {
    constexpr auto offset = offsetof(sockaddr_un, sun_path);
    sa_family_t family = AF_UNSPEC;
    if (bytes.size() <= offset) return std::nullopt;
    std::memcpy(&family, bytes.data(), sizeof family);
    if (family != AF_UNIX || bytes[offset] == '\0') return std::nullopt;
    const std::string path = bytes.substr(offset);
    return path.substr(0, path.find('\0'));
}

// A copy of the caller's descriptor in our process; closed when it goes.
PipeEnd copy_of(pid_t tid, int fd) {
    const auto process = process_of(tid);
    if (!process) return {};
    const PipeEnd handle(syscall(SYS_pidfd_open, *process, 0));
    if (!handle.is_open()) return {};
    return PipeEnd(syscall(SYS_pidfd_getfd, static_cast<int>(handle.native()), fd, 0));
}

using AddressQuery = int (*)(int, sockaddr*, socklen_t*);

std::string address_bytes(const PipeEnd& socket, AddressQuery query) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (query(static_cast<int>(socket.native()), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    return std::string(reinterpret_cast<const char*>(&address), std::min<std::size_t>(length, sizeof address));
}

std::string address_in(pid_t tid, std::uint64_t address, std::uint64_t length) {
    if (address == 0) return {};
    return read_memory(tid, address, std::min<std::uint64_t>(length, sizeof(sockaddr_storage)));
}

bool is_named(const SocketName& name) { return !name.path.empty() || !name.peer.empty(); }

}  // namespace

bool is_socket(const std::string& link) { return link.starts_with("socket:["); }

SocketName SocketNames::named(pid_t tid, const std::string& bytes) const {
    if (auto peer = loopback_peer(bytes)) return {{}, std::move(*peer)};
    auto path = unix_path(bytes);
    if (!path) return {};
    if (const auto known = bound_paths_.find(*path); !path->starts_with('/') && known != bound_paths_.end()) {
        return {known->second, {}};
    }
    return {resolved(tid, std::nullopt, path), {}};
}

SocketName SocketNames::connect(pid_t tid, const std::string& socket, std::uint64_t address, std::uint64_t length) {
    SocketName peer = named(tid, address_in(tid, address, length));
    remember(socket, peer);
    return peer;
}

SocketName SocketNames::bind(pid_t tid, const std::string& socket, std::uint64_t address, std::uint64_t length) {
    const std::string bytes = address_in(tid, address, length);
    SocketName own = named(tid, bytes);
    // A loopback address may ask for any port (0): the socket's own address
    // is asked for when a later call needs it.
    if (own.path.empty()) return own;
    remember(socket, own);
    // A peer is told the path as it was bound: relative, it is found here.
    if (const auto text = unix_path(bytes); text && !text->starts_with('/')) {
        if (bound_paths_.size() >= remembered_sockets) bound_paths_.clear();
        bound_paths_[*text] = own.path;
    }
    return own;
}

SocketName SocketNames::send_to(pid_t tid, const std::string& socket, int fd, std::uint64_t address,
                                std::uint64_t length) {
    if (address == 0) return of_descriptor(tid, socket, fd);
    return named(tid, address_in(tid, address, length));
}

SocketName SocketNames::send_message(pid_t tid, const std::string& socket, int fd, std::uint64_t header) {
    const auto message = as<msghdr>(read_memory(tid, header, sizeof(msghdr)));
    if (!message || message->msg_name == nullptr) return of_descriptor(tid, socket, fd);
    return named(tid, address_in(tid, reinterpret_cast<std::uint64_t>(message->msg_name), message->msg_namelen));
}

SocketName SocketNames::of_descriptor(pid_t tid, const std::string& socket, int fd) {
    if (const auto known = by_socket_.find(socket); known != by_socket_.end()) return known->second;
    const PipeEnd copy = copy_of(tid, fd);
    if (!copy.is_open()) return {};  // not remembered: it may be readable next time
    SocketName name = named(tid, address_bytes(copy, getpeername));
    if (!is_named(name)) name = named(tid, address_bytes(copy, getsockname));
    remember(socket, name);
    return name;
}

void SocketNames::remember(const std::string& socket, const SocketName& name) {
    if (by_socket_.size() >= remembered_sockets) by_socket_.clear();
    by_socket_[socket] = name;
}

}  // namespace platform::posix
