// No process of ours outlives a kill: each child's kill-on-close job ends its
// processes, and a folder left by a killed program is removed by the next
// program to start (left_folders).
#include <mutex>

#include "platform/files.hpp"
#include "platform/internal/windows_handle.hpp"
#include "platform/process/death_guard.hpp"
#include "platform/process/internal/left_folders.windows.hpp"

namespace platform {

void start_death_guard() {
    static std::once_flag swept;
    std::call_once(swept, [] {
        if (const auto temp = temp_directory()) windows::remove_left_folders(temp.value());
    });
}

// Every descendant of a child is in the child's kill-on-close job, which ends
// with our last handle to it, however our process ends: nothing to guard.
EndsWithUs::EndsWithUs(std::string entry) : entry_(std::move(entry)) {}

EndsWithUs::~EndsWithUs() = default;

RemovedWithUs::RemovedWithUs(std::string folder)
    : folder_(std::move(folder)), marker_(windows::as_native(windows::hold_folder_marker(folder_))) {}

RemovedWithUs::~RemovedWithUs() {
    if (marker_ != 0) windows::release_folder_marker(windows::as_handle(marker_), folder_);
}

}  // namespace platform
