// The job objects that hold our children and what they start; shared by the
// Windows process units.
#pragma once

#include <windows.h>

#include "platform/error.hpp"
#include "platform/internal/windows_handle.hpp"

namespace platform::windows {

// A job with the kill-on-close limit set: its processes end when the last
// handle to it closes, which happens at the latest when our process ends,
// however it ends (Ctrl-C included).
Result<OwnedHandle> create_job();

// Sets or clears the job's kill-on-close limit.
Status set_kill_on_close(HANDLE job, bool kill);

// The jobs of the children we hold, ended first when the console is
// interrupted, so that the cleanups find no child holding a file.
void register_live_job(HANDLE job);
void forget_live_job(HANDLE job);
void terminate_live_jobs(UINT exit_code);

}  // namespace platform::windows
