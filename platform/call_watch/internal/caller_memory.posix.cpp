#include "platform/call_watch/internal/caller_memory.posix.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform::posix {

namespace {

// The page size; 4 KiB, the smallest page Linux uses, when sysconf cannot
// tell: splitting a read at finer boundaries than the pages' is still right.
std::uint64_t page_size() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

}  // namespace

// Split at page boundaries: a read stops at the first unmapped page instead
// of failing whole.
std::string read_memory(pid_t tid, std::uint64_t address, std::size_t limit) {
    static const std::uint64_t page = page_size();
    std::string bytes(limit, '\0');
    iovec local{bytes.data(), limit};
    iovec remote[PATH_MAX / 512 + 2];
    std::size_t pieces = 0;
    for (std::uint64_t at = address, left = limit; left > 0 && pieces < std::size(remote); ++pieces) {
        const std::uint64_t piece = std::min(left, page - at % page);
        remote[pieces] = {reinterpret_cast<void*>(at), piece};
        at += piece;
        left -= piece;
    }
    const ssize_t got = process_vm_readv(tid, &local, 1, remote, pieces, 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

std::optional<std::string> read_path(pid_t tid, std::uint64_t address) {
    std::string bytes = read_memory(tid, address, PATH_MAX);
    const auto end = bytes.find('\0');
    if (end == std::string::npos) return std::nullopt;
    bytes.resize(end);
    return bytes;
}

std::optional<std::string> link_target(const std::string& link) {
    char target[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
}

std::string normal(const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

namespace {

// The folder a caller's relative path starts from: its working folder, or
// what its descriptor `fd` is open on.
std::optional<std::string> base_folder(pid_t tid, std::optional<int> fd) {
    const std::string proc = "/proc/" + std::to_string(tid);
    if (!fd || *fd == AT_FDCWD) return link_target(proc + "/cwd");
    return link_target(proc + "/fd/" + std::to_string(*fd));
}

}  // namespace

std::string resolved(pid_t tid, std::optional<int> dirfd, const std::optional<std::string>& text) {
    if (!text) return {};
    if (text->starts_with('/')) return normal(*text);
    const auto base = base_folder(tid, dirfd);
    if (!base || !base->starts_with('/')) return {};
    // An empty path (AT_EMPTY_PATH) names the descriptor's own file.
    return normal(text->empty() ? *base : *base + "/" + *text);
}

std::optional<pid_t> process_of(pid_t tid) {
    std::ifstream status("/proc/" + std::to_string(tid) + "/status");
    constexpr std::string_view field = "Tgid:";
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with(field)) continue;
        const auto digits = line.find_first_not_of(" \t", field.size());
        pid_t id = 0;
        if (digits == std::string::npos) return std::nullopt;
        const auto [end, error] = std::from_chars(line.data() + digits, line.data() + line.size(), id);
        if (error != std::errc{} || id <= 0) return std::nullopt;
        return id;
    }
    return std::nullopt;
}

}  // namespace platform::posix
