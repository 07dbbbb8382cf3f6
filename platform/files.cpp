// The parts of file handling that the standard library covers on every OS.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/files.hpp"

namespace platform {

namespace fs = std::filesystem;

namespace {

OsError from_error_code(const std::string& call, const std::error_code& error) {
    OsError os = os_error(call, error.value());
    if (error == std::errc::file_exists) os.kind = ErrorKind::AlreadyExists;
    if (error == std::errc::no_such_file_or_directory) os.kind = ErrorKind::NotFound;
    return os;
}

}  // namespace

Result<std::string> temp_directory() {
    std::error_code error;
    fs::path path = fs::temp_directory_path(error);
    if (error) return from_error_code("temp_directory_path", error);
    path = fs::absolute(path, error);
    if (error) return from_error_code("absolute", error);
    std::string text = path.string();
    // The system's temporary path may end in a separator; the root's name is joined to it.
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return text;
}

Status create_directories(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return from_error_code("create_directories " + path, error);
    return success();
}

Status write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file(fs::path(path), std::ios::binary | std::ios::trunc);
    if (!file) return last_os_error("open " + path);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) return last_os_error("write " + path);
    return success();
}

Result<std::string> read_file(const std::string& path) {
    std::ifstream file(fs::path(path), std::ios::binary);
    if (!file) return last_os_error("open " + path);
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return last_os_error("read " + path);
    return bytes;
}

Status remove_tree(const std::string& path) {
    std::error_code error;
    // remove_all removes symbolic links themselves and never descends through them.
    fs::remove_all(path, error);
    if (error) return from_error_code("remove_all " + path, error);
    return success();
}

bool path_exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool is_directory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs::status(path, error));
}

std::optional<std::uint64_t> regular_file_size(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::status(path, error))) return std::nullopt;
    const auto size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return size;
}

std::string join_path(const std::string& base, const std::string& name) {
    return (fs::path(base) / name).string();
}

}  // namespace platform
