#include <windows.h>

#include <string_view>

#include "platform/process/internal/left_folders.windows.hpp"

#include "platform/files.hpp"
#include "platform/internal/warning.hpp"
#include "platform/internal/windows_handle.hpp"
#include "platform/internal/windows_wide.hpp"

namespace platform::windows {

namespace {

constexpr std::wstring_view marker_suffix = L".shr-in-use";
// What a marker holds: a file of the same name that is not ours is left alone.
constexpr std::string_view marker_text = "in use by the program that holds this file open; removed with it\n";

std::wstring marker_path(const std::string& folder) { return wide(folder) + std::wstring(marker_suffix); }

bool holds_marker_text(HANDLE marker) {
    char text[marker_text.size() + 1];
    DWORD got = 0;
    return ReadFile(marker, text, sizeof text, &got, nullptr) && std::string_view(text, got) == marker_text;
}

// Marks the file that `marker` is open on for deletion as it closes.
void delete_on_close(HANDLE marker) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    (void)SetFileInformationByHandle(marker, FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes `folder` when its marker has lost its owner; the marker goes once
// the folder has gone.
void remove_if_left(const std::string& folder) {
    // Opened while its owner lives, it fails with a sharing violation.
    const OwnedHandle held(CreateFileW(marker_path(folder).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (held.get() == INVALID_HANDLE_VALUE || !holds_marker_text(held.get())) return;
    // A file held by a process still ending keeps the folder until a later start.
    if (!remove_tree(folder) && path_exists(folder)) return;
    delete_on_close(held.get());
}

}  // namespace

void* hold_folder_marker(const std::string& folder) {
    OwnedHandle marker(CreateFileW(marker_path(folder).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    constexpr std::string_view without = "the folder stays should the program be killed";
    if (marker.get() == INVALID_HANDLE_VALUE) {
        warn_degraded(last_os_error("CreateFileW " + narrow(marker_path(folder))), without);
        return nullptr;
    }
    DWORD written = 0;
    if (!WriteFile(marker.get(), marker_text.data(), static_cast<DWORD>(marker_text.size()), &written, nullptr) ||
        written != marker_text.size()) {
        delete_on_close(marker.get());
        warn_degraded(last_os_error("WriteFile " + narrow(marker_path(folder))), without);
        return nullptr;
    }
    return marker.release();
}

void release_folder_marker(void* marker, const std::string& folder) {
    const OwnedHandle held(marker);
    if (!path_exists(folder)) delete_on_close(held.get());
}

void remove_left_folders(const std::string& parent) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = wide(join_path(parent, "*")) + std::wstring(marker_suffix);
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // The pattern can match a short name too: the long one is what counts.
        const std::wstring_view name(found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !name.ends_with(marker_suffix)) continue;
        remove_if_left(join_path(parent, narrow(name.substr(0, name.size() - marker_suffix.size()))));
    } while (FindNextFileW(search, &found));
    (void)FindClose(search);
}

}  // namespace platform::windows
