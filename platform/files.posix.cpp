#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files.hpp"

namespace platform {

Status create_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) != 0) return last_os_error("mkdir " + path);
    return success();
}

Result<std::uint64_t> system_random() {
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value) {
        const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error("getrandom");
        }
        got += static_cast<std::size_t>(n);
    }
    return value;
}

}  // namespace platform
