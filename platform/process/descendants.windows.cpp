// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include "platform/internal/windows_handle.hpp"
#include "platform/process/descendants.hpp"
#include "platform/process/own_process.hpp"

namespace platform {

void own_all_descendants() {
    // Each child's job holds its descendants and ends them with our last handle.
}

void end_descendants_carrying(const std::string&) {
    // Every descendant of a child is in the child's job, which is ended with
    // the child; there is nothing left to look for.
}

bool process_running(std::uint32_t id) {
    const windows::OwnedHandle process(OpenProcess(SYNCHRONIZE, FALSE, id));
    // A process we may not open exists all the same.
    if (process.get() == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace platform
