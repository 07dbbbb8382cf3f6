// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include <bcrypt.h>
#include <userenv.h>

#include <algorithm>
#include <cstdio>

#include "platform/files.hpp"
#include "platform/internal/sized_read.hpp"
#include "platform/internal/windows_handle.hpp"
#include "platform/internal/windows_wide.hpp"

namespace platform {

namespace {

// Removes one entry whose attributes are known. A reparse point (a symbolic
// link or a junction) is removed itself and never entered, so removal cannot
// reach what it points to.
Status remove_entry(const std::wstring& path, DWORD attributes) {
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (directory && !link) {
        WIN32_FIND_DATAW entry;
        const HANDLE search =
            FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) return last_os_error("FindFirstFileExW " + windows::narrow(path));
        Status status = success();
        do {
            const std::wstring_view name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            status = remove_entry(path + L"\\" + entry.cFileName, entry.dwFileAttributes);
        } while (status.ok() && FindNextFileW(search, &entry));
        (void)FindClose(search);  // fails only for a handle that is not a search
        if (!status) return status;
    }
    // A read-only file cannot be deleted until the attribute is cleared; if
    // that is refused, the deletion's error names the file.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) (void)SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (directory) {
        if (!RemoveDirectoryW(path.c_str())) return last_os_error("RemoveDirectoryW " + windows::narrow(path));
    } else if (!DeleteFileW(path.c_str())) {
        return last_os_error("DeleteFileW " + windows::narrow(path));
    }
    return success();
}

}  // namespace

Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so it is told apart
    // from a file that cannot be opened.
    const windows::OwnedHandle file(CreateFileW(windows::wide(path).c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return last_os_error("CreateFileW " + path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return last_os_error("GetFileInformationByHandle " + path);
    if (GetFileType(file.get()) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return OsError{"CreateFileW " + path, 0, "not a regular file", ErrorKind::NotRegularFile};
    }
    const auto too_large = OsError{"ReadFile " + path, 0, "larger than the limit", ErrorKind::TooLarge};
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_bytes) return too_large;
    // The file may grow while it is read: one byte past the limit tells.
    auto bytes = read_sized(size, max_bytes, [&](char* into, std::size_t n) -> Result<std::size_t> {
        DWORD got = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 20));
        if (!ReadFile(file.get(), into, chunk, &got, nullptr)) return last_os_error("ReadFile " + path);
        return static_cast<std::size_t>(got);
    });
    if (bytes && bytes.value().size() > max_bytes) return too_large;
    return bytes;
}

Result<std::string> temp_directory() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0) return last_os_error("GetTempPathW");
    // The temporary path comes from TMP or TEMP and may be relative.
    wchar_t full[MAX_PATH + 1];
    const DWORD full_length = GetFullPathNameW(buffer, MAX_PATH + 1, full, nullptr);
    if (full_length == 0 || full_length > MAX_PATH) return last_os_error("GetFullPathNameW");
    std::wstring text(full, full_length);
    // The root's name is joined to the directory; a drive root keeps its separator.
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    return windows::narrow(text);
}

Status create_directory(const std::string& path) {
    if (!CreateDirectoryW(windows::wide(path).c_str(), nullptr)) return last_os_error("CreateDirectoryW " + path);
    return success();
}

Status remove_tree(const std::string& path) {
    const std::wstring wide_path = windows::wide(path);
    const DWORD attributes = GetFileAttributesW(wide_path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const OsError error = last_os_error("GetFileAttributesW " + path);
        if (error.kind == ErrorKind::NotFound) return success();  // nothing to remove
        return error;
    }
    return remove_entry(wide_path, attributes);
}

std::optional<std::string> user_home_directory() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    const windows::OwnedHandle owned(token);
    DWORD size = 0;
    // Asked without a buffer, the call fails by design and gives the size.
    (void)GetUserProfileDirectoryW(token, nullptr, &size);
    if (size == 0) return std::nullopt;
    std::wstring directory(size, L'\0');
    if (!GetUserProfileDirectoryW(token, directory.data(), &size)) return std::nullopt;
    directory.resize(directory.find(L'\0'));
    if (directory.empty()) return std::nullopt;
    return windows::narrow(directory);
}

Result<std::uint64_t> system_random() {
    std::uint64_t value = 0;
    const NTSTATUS status =
        BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "failed with status 0x%08lX", static_cast<unsigned long>(status));
        return OsError{"BCryptGenRandom", 0, text};
    }
    return value;
}

}  // namespace platform
