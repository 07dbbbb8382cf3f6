/*
 * Makes job objects that kill their processes on last close, and keeps a locked, process-wide set
 * of job handles so that one call can end every registered job.
 */
#include "platform/process/internal/job.windows.hpp"

#include <mutex>
#include <set>

namespace platform::windows {

namespace {

struct LiveJobs {
    std::mutex lock;
    std::set<HANDLE> jobs;
};

LiveJobs& live_jobs() {
    static LiveJobs jobs;
    return jobs;
}

}  // namespace

// Writes the whole limit structure: false clears every limit flag, not only kill-on-close.
Status set_kill_on_close(HANDLE job, bool kill) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = kill ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        return last_os_error("SetInformationJobObject");
    }
    return success();
}

Result<OwnedHandle> create_job() {
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (job.get() == nullptr) return last_os_error("CreateJobObjectW");
    if (auto limited = set_kill_on_close(job.get(), true); !limited) return limited.error();
    return job;
}

void register_live_job(HANDLE job) {
    std::lock_guard guard(live_jobs().lock);
    live_jobs().jobs.insert(job);
}

// Belongs before the handle is closed: Windows may reuse a closed handle's value, and
// terminate_live_jobs would then act on another object.
void forget_live_job(HANDLE job) {
    std::lock_guard guard(live_jobs().lock);
    live_jobs().jobs.erase(job);
}

void terminate_live_jobs(UINT exit_code) {
    // Held through the loop, so forget_live_job waits and no handle leaves the set midway.
    std::lock_guard guard(live_jobs().lock);
    // A job that cannot be ended here still ends with our last handle to it,
    // as the process ends.
    for (HANDLE job : live_jobs().jobs) (void)TerminateJobObject(job, exit_code);
}

}  // namespace platform::windows
