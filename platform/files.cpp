// The parts of file handling that the standard library covers on every OS
// (the temporary directory and removal are the OS units' own).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/files.hpp"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The error's own category describes it: on Windows the library reports
// some errors as system error codes and others as errno values.
OsError from_error_code(const std::string& call, const std::error_code& error) {
    OsError os{call, error.value(), error.message(), ErrorKind::Other};
    if (error == std::errc::file_exists) os.kind = ErrorKind::AlreadyExists;
    if (error == std::errc::no_such_file_or_directory) os.kind = ErrorKind::NotFound;
    return os;
}

// Paths are UTF-8 text; a path made from plain chars would be read in the
// ANSI code page on Windows.
fs::path native_path(const std::string& path) {
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

std::string utf8_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace

Status create_directories(const std::string& path) {
    std::error_code error;
    fs::create_directories(native_path(path), error);
    if (error) return from_error_code("create_directories " + path, error);
    return success();
}

Status write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file(native_path(path), std::ios::binary | std::ios::trunc);
    if (!file) return last_os_error("open " + path);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) return last_os_error("write " + path);
    return success();
}

Result<std::string> read_file(const std::string& path) {
    std::ifstream file(native_path(path), std::ios::binary);
    if (!file) return last_os_error("open " + path);
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return last_os_error("read " + path);
    return bytes;
}

Result<std::vector<ListedFile>> list_files(const std::string& folder) {
    std::error_code error;
    // Links to folders are not followed (the default), and a folder inside whose
    // permissions were taken away is skipped rather than ending the walk.
    fs::recursive_directory_iterator walk(native_path(folder), fs::directory_options::skip_permission_denied, error);
    if (error) return from_error_code("list " + folder, error);
    std::vector<ListedFile> files;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error) break;  // an entry gone while we walk: what was listed so far stands
        const fs::file_status status = walk->symlink_status(error);
        const bool is_folder = fs::is_directory(status);
        if (error || !(is_folder || fs::is_regular_file(status))) {
            error.clear();
            continue;
        }
        const auto size = is_folder ? 0 : walk->file_size(error);
        if (error) {
            error.clear();
            continue;
        }
        const std::u8string relative = walk->path().lexically_relative(native_path(folder)).generic_u8string();
        files.push_back({{relative.begin(), relative.end()}, size, is_folder});
    }
    std::sort(files.begin(), files.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.relative_path < b.relative_path; });
    return files;
}

bool path_exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(native_path(path), error));
}

bool is_directory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs::status(native_path(path), error));
}

std::optional<std::uint64_t> regular_file_size(const std::string& path) {
    std::error_code error;
    const fs::path native = native_path(path);
    if (!fs::is_regular_file(fs::status(native, error))) return std::nullopt;
    const auto size = fs::file_size(native, error);
    if (error) return std::nullopt;
    return size;
}

std::string join_path(const std::string& base, const std::string& name) {
    return utf8_text(native_path(base) / native_path(name));
}

}  // namespace platform
