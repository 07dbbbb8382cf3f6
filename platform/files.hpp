// Files and directories, named by UTF-8 paths on every OS, and the system's
// random source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// The platform's temporary directory, made absolute against the current directory.
Result<std::string> temp_directory();

// Creates exactly this directory, not its parents; an existing name fails with
// kind AlreadyExists.
Status create_directory(const std::string& path);
// Creates the directory and any missing parent; one that exists already is success.
Status create_directories(const std::string& path);

// Creates or truncates the file and writes all of `bytes`.
Status write_file(const std::string& path, const std::string& bytes);
// Reads the whole file, unbounded and blocking on what is not a regular
// file: for files of our own, never for the product's.
Result<std::string> read_file(const std::string& path);

// Reads a whole regular file of at most `max_bytes` without ever blocking on
// what is not one (a named pipe, a device). Fails with kind NotRegularFile
// for anything but a regular file (links followed) and TooLarge past the limit.
Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes);

// Removes the path and everything under it. Links are removed, never followed.
// Folders inside whose owner took away their permissions are given them back
// (on POSIX), and the removal is tried again.
Status remove_tree(const std::string& path);

// An entry found by list_files: its path relative to the folder listed, its
// parts joined by "/" on every OS; whether it is a folder; and a file's size
// when it was listed.
struct ListedFile {
    std::string relative_path;
    std::uint64_t size = 0;
    bool folder = false;
    bool operator==(const ListedFile&) const = default;
};

// The regular files and folders under `folder`, at any depth, sorted by
// relative path. Links are neither listed nor followed, nor is anything else
// that is not a file or a folder; a folder inside that cannot be read is
// passed over. Fails only when `folder` itself cannot be read.
Result<std::vector<ListedFile>> list_files(const std::string& folder);

// Whether anything has this name; a link counts even when its target is gone.
bool path_exists(const std::string& path);
// Links followed.
bool is_directory(const std::string& path);
// The size of a regular file (links followed); none for anything else.
std::optional<std::uint64_t> regular_file_size(const std::string& path);

// The current user's home (profile) directory, when one is known. On POSIX:
// HOME when set and not empty, else the user's entry in the password database;
// on Windows: the profile directory of the process's user.
std::optional<std::string> user_home_directory();

// `base` and `name` joined with the platform's separator.
std::string join_path(const std::string& base, const std::string& name);

// 64 bits from the system's random source.
Result<std::uint64_t> system_random();

}  // namespace platform
