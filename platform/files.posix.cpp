#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.hpp"

namespace platform {

namespace fs = std::filesystem;

Result<std::string> temp_directory() {
    std::error_code error;
    fs::path path = fs::temp_directory_path(error);
    if (error) return os_error("temp_directory_path", error.value());
    path = fs::absolute(path, error);
    if (error) return os_error("absolute", error.value());
    std::string text = path.string();
    // The system's temporary path may end in a separator; the root's name is joined to it.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

Status remove_tree(const std::string& path) {
    std::error_code error;
    // remove_all removes symbolic links themselves and never descends through them.
    fs::remove_all(path, error);
    if (error) return os_error("remove_all " + path, error.value());
    return success();
}

Status create_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) != 0) return last_os_error("mkdir " + path);
    return success();
}

std::optional<std::string> user_home_directory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::string(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
    return std::string(found->pw_dir);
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
