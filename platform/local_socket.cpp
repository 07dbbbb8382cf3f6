// The parts of sockets that are the same on every OS: the loops around the
// OS's single sends and receives.
#include "platform/local_socket.hpp"

#include <string>

namespace platform {

Status Socket::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        auto sent = send_some(bytes);
        if (!sent) return sent.error();
        bytes.remove_prefix(sent.value());
    }
    return success();
}

Result<std::string> Socket::receive_to_end(std::size_t cap) {
    std::string text;
    char buffer[4096];
    for (;;) {
        auto n = receive_some(buffer, sizeof buffer);
        if (!n) return n.error();
        if (n.value() == 0) return text;
        if (text.size() + n.value() > cap) {
            return OsError{"recv", 0, "more than " + std::to_string(cap) + " bytes", ErrorKind::TooLarge};
        }
        text.append(buffer, n.value());
    }
}

}  // namespace platform
