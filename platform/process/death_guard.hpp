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

}  // namespace platform
