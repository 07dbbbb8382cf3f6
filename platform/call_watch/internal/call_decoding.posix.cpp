// Reading a reported call: its arguments from the notification, its paths,
// lock and socket address from the caller's memory, its descriptors' files
// from the caller's /proc links.
#include "platform/call_watch/internal/call_decoding.posix.hpp"

#include <fcntl.h>

#include <cstring>
#include <filesystem>

#include "platform/call_watch/internal/caller_memory.posix.hpp"

namespace platform::posix {

namespace {

std::optional<int> descriptor_argument(const seccomp_notif& request, int index) {
    if (index < 0) return std::nullopt;
    return static_cast<int>(static_cast<std::uint32_t>(request.data.args[index]));
}

// The caller's struct flock at `address`; nothing when it cannot be read or
// holds no lock type or base we know.
std::optional<RecordLock> record_lock(pid_t tid, std::uint64_t address) {
    const std::string bytes = read_memory(tid, address, sizeof(struct flock));
    if (bytes.size() != sizeof(struct flock)) return std::nullopt;
    struct flock lock {};
    std::memcpy(&lock, bytes.data(), sizeof lock);
    RecordLock out;
    switch (lock.l_type) {
        case F_RDLCK: out.type = RecordLock::Type::Read; break;
        case F_WRLCK: out.type = RecordLock::Type::Write; break;
        case F_UNLCK: out.type = RecordLock::Type::Unlock; break;
        default: return std::nullopt;
    }
    switch (lock.l_whence) {
        case SEEK_SET: out.base = RecordLock::Base::Start; break;
        case SEEK_CUR: out.base = RecordLock::Base::Current; break;
        case SEEK_END: out.base = RecordLock::Base::End; break;
        default: return std::nullopt;
    }
    out.start = lock.l_start;
    out.length = lock.l_len;
    return out;
}

// Names a call on the socket `socket` (its descriptor's link) by the
// socket's path or loopback peer.
void name_socket(WatchedCall& call, const seccomp_notif& request, const CallShape& shape, SocketNames& sockets,
                 const std::string& socket) {
    const auto tid = static_cast<pid_t>(request.pid);
    const auto* args = request.data.args;
    const int fd = *descriptor_argument(request, shape.fd);
    SocketName name;
    switch (shape.socket_address) {
        case SocketAddress::Connected:
            name = sockets.connect(tid, socket, args[shape.address], args[shape.address_length]);
            break;
        case SocketAddress::Bound:
            name = sockets.bind(tid, socket, args[shape.address], args[shape.address_length]);
            break;
        case SocketAddress::Sent:
            name = shape.message >= 0
                       ? sockets.send_message(tid, socket, fd, args[shape.message])
                       : sockets.send_to(tid, socket, fd, args[shape.address], args[shape.address_length]);
            break;
        case SocketAddress::None: name = sockets.of_descriptor(tid, socket, fd); break;
    }
    call.path = std::move(name.path);
    call.peer = std::move(name.peer);
}

}  // namespace

WatchedCall decoded(const seccomp_notif& request, const CallShape& shape, SocketNames& sockets) {
    const auto tid = static_cast<pid_t>(request.pid);
    const auto* args = request.data.args;
    WatchedCall call;
    call.thread_id = request.pid;
    call.name = std::string(shape.name);
    if (shape.second_path >= 0) {
        call.second_path =
            resolved(tid, descriptor_argument(request, shape.second_dirfd), read_path(tid, args[shape.second_path]));
    }
    if (shape.path >= 0) {
        auto text = read_path(tid, args[shape.path]);
        if (shape.path_is_link_target && text && !text->starts_with('/')) {
            // A relative target is read from the link's folder.
            const auto folder = std::filesystem::path(call.second_path).parent_path().string();
            call.path = call.second_path.empty() ? std::string() : normal(folder + "/" + *text);
        } else {
            call.path = resolved(tid, descriptor_argument(request, shape.dirfd), text);
        }
    }
    if (shape.fd >= 0) {
        const auto fd = *descriptor_argument(request, shape.fd);
        call.path = link_target("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd)).value_or("");
        if (posix::is_socket(call.path)) name_socket(call, request, shape, sockets, call.path);
    }
    call.flags = shape.fixed_flags;
    if (shape.flags >= 0) call.flags = args[shape.flags];
    if (shape.flags_in_open_how) {
        const std::string how = read_memory(tid, args[shape.flags], sizeof(std::uint64_t));
        call.flags = 0;
        if (how.size() == sizeof(std::uint64_t)) std::memcpy(&call.flags, how.data(), sizeof call.flags);
    }
    if (shape.lock >= 0) call.record_lock = record_lock(tid, args[shape.lock]);
    return call;
}

}  // namespace platform::posix
