#include <dirent.h>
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
#include "platform/internal/sized_read.hpp"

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

namespace {

// Gives the owner read, write and search permission on `path` and on every
// folder below it, never following a link: a folder made unreadable (mode
// 000) by the process that owned it can then be emptied and removed.
void restore_owner_access(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    // A folder that cannot be opened up stays, and the removal's error names it.
    if ((info.st_mode & S_IRWXU) != S_IRWXU) (void)chmod(path.c_str(), (info.st_mode & 07777) | S_IRWXU);
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        restore_owner_access(path + "/" + entry->d_name);
    }
    (void)closedir(folder);  // read-only: nothing is lost
}

}  // namespace

Status remove_tree(const std::string& path) {
    std::error_code error;
    // remove_all removes symbolic links themselves and never descends through them.
    fs::remove_all(path, error);
    if (error == std::errc::permission_denied) {
        restore_owner_access(path);
        error.clear();
        fs::remove_all(path, error);
    }
    if (error) return os_error("remove_all " + path, error.value());
    return success();
}

Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return last_os_error("open " + path);
    struct Closer {
        int fd;
        ~Closer() { (void)close(fd); }  // read-only: nothing is lost
    } closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0) return last_os_error("fstat " + path);
    if (!S_ISREG(info.st_mode)) return OsError{"open " + path, 0, "not a regular file", ErrorKind::NotRegularFile};
    const auto too_large = OsError{"read " + path, 0, "larger than the limit", ErrorKind::TooLarge};
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large;
    // The file may grow while it is read: one byte past the limit tells.
    auto bytes = read_sized(static_cast<std::uint64_t>(info.st_size), max_bytes,
                            [&](char* into, std::size_t n) -> Result<std::size_t> {
                                while (true) {
                                    const ssize_t got = ::read(fd, into, n);
                                    if (got >= 0) return static_cast<std::size_t>(got);
                                    if (errno != EINTR) return last_os_error("read " + path);
                                }
                            });
    if (bytes && bytes.value().size() > max_bytes) return too_large;
    return bytes;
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
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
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
