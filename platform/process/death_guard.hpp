// Processes that end with ours even when we are killed outright.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// While it lives, every process whose environment holds `entry` exactly
// ("NAME=value") ends with our process even when we are killed outright
// (SIGKILL) and cannot end it ourselves: a daemon that left its session and
// came to us as an orphan has no parent-death signal. On Linux a guard
// process, forked with the first one, waits for our end and then kills every
// process that carries a mark still registered (at most 64 at once; a mark of
// 4 KiB or more is not guarded); on Windows every descendant of a child is in
// the child's kill-on-close job already.
class EndsWithUs {
public:
    explicit EndsWithUs(std::string entry);
    EndsWithUs(const EndsWithUs&) = delete;
    EndsWithUs& operator=(const EndsWithUs&) = delete;
    ~EndsWithUs();

private:
    std::string entry_;
};

// While it lives, the folder at `folder` (an absolute path, made by us) is
// removed with everything in it even when we are killed outright: on Linux
// the guard of EndsWithUs removes it after it has ended the marked processes
// (at most 64 folders at once; a path of 4 KiB or more is not guarded). Make
// it as soon as the folder is made, after start_death_guard: a kill between
// the two leaves the folder. Let it go once the folder has been removed. On
// Windows no process of ours outlives a kill: the folder (made in the
// temporary folder) has a marker beside it, "<folder>.shr-in-use", held open
// while this lives, and the next program to call start_death_guard removes
// a folder whose marker has lost its owner. A folder still there as this is
// let go keeps its marker for the same removal.
class RemovedWithUs {
public:
    explicit RemovedWithUs(std::string folder);
    RemovedWithUs(const RemovedWithUs&) = delete;
    RemovedWithUs& operator=(const RemovedWithUs&) = delete;
    ~RemovedWithUs();

private:
    std::string folder_;
    std::intptr_t marker_ = 0;  // Windows: the marker's handle, when it could be made
};

// Starts the guard of EndsWithUs and RemovedWithUs now, when it has not
// started (on Linux, a fork), so that registering with it is one pipe write.
// On Windows, the first call removes the folders in our temporary folder
// that programs killed outright have left.
void start_death_guard();

}  // namespace platform
