// Processes that end with ours even when we are killed outright.
#pragma once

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
// Windows a folder left by a killed program stays.
class RemovedWithUs {
public:
    explicit RemovedWithUs(std::string folder);
    RemovedWithUs(const RemovedWithUs&) = delete;
    RemovedWithUs& operator=(const RemovedWithUs&) = delete;
    ~RemovedWithUs();

private:
    std::string folder_;
};

// Starts the guard of EndsWithUs and RemovedWithUs now, when it has not
// started (on Linux, a fork), so that registering with it is one pipe write.
void start_death_guard();

}  // namespace platform
