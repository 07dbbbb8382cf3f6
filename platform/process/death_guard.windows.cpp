#include "platform/process/death_guard.hpp"

namespace platform {

// The jobs need no guard process.
void start_death_guard() {}

// Every descendant of a child is in the child's kill-on-close job, which ends
// with our last handle to it, however our process ends: nothing to guard.
EndsWithUs::EndsWithUs(std::string entry) : entry_(std::move(entry)) {}

EndsWithUs::~EndsWithUs() = default;

// No process of ours outlives a kill to remove the folder: a job ends its
// processes, and a folder left by a killed program stays.
RemovedWithUs::RemovedWithUs(std::string folder) : folder_(std::move(folder)) {}

RemovedWithUs::~RemovedWithUs() = default;

}  // namespace platform
