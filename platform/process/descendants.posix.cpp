// Our descendants as Linux shows them in /proc: adopting every orphan below
// us (child subreaper), the sweeps that end what our children left behind,
// and whether a process still runs.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/internal/warning.hpp"
#include "platform/process/descendants.hpp"
#include "platform/process/internal/interrupt_handling.hpp"
#include "platform/process/internal/live_children.posix.hpp"
#include "platform/process/own_process.hpp"

namespace platform {

namespace {

// The whole of a small /proc file; empty when the process has gone.
std::string read_proc_file(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    (void)::close(fd);  // read-only: nothing is lost
    return text;
}

// Our own children, whichever thread started them. As a child subreaper we
// are the parent of every orphan below us too, so the leftovers of an ended
// run are found among them without a walk over every process of the system.
std::vector<pid_t> direct_children() {
    std::vector<pid_t> children;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return children;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string list = read_proc_file("/proc/self/task/" + std::string(task->d_name) + "/children");
        const char* at = list.c_str();
        for (char* end = nullptr;; at = end) {
            const long pid = std::strtol(at, &end, 10);
            if (end == at) break;
            children.push_back(static_cast<pid_t>(pid));
        }
    }
    (void)closedir(tasks);  // read-only: nothing is lost
    return children;
}

// The state letter of a process ('Z' for a zombie); 0 when it has gone.
char state_of(pid_t pid) {
    const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) S ...": the name may hold spaces and parentheses.
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

bool environment_holds(pid_t pid, const std::string& entry) {
    const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/environ");
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        if (text.compare(start, end - start, entry) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

void posix::end_all_descendants() {
    for (int pass = 0; pass < 100; ++pass) {
        const auto children = direct_children();
        if (children.empty()) return;
        for (const pid_t child : children) {
            // A child listed may have gone since; the next pass sees what is left.
            (void)kill(child, SIGKILL);
            (void)waitpid(child, nullptr, WNOHANG);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void own_all_descendants() {
    static std::once_flag once;
    std::call_once(once, [] {
        prepare_for_children();
        // Orphans of our descendants come to us instead of init, so that
        // the sweeps can find and reap them.
        if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
            warn_degraded(last_os_error("prctl PR_SET_CHILD_SUBREAPER"),
                          "a process that leaves its child's group can outlive the program");
        }
        if (std::atexit(posix::end_all_descendants) != 0) {
            warn_degraded(OsError{"atexit", 0, "no room for another exit function"},
                          "a child left running at exit is not ended");
        }
    });
}

void end_descendants_carrying(const std::string& entry) {
    prepare_for_children();
    auto& children = posix::live_children();
    // A killed process takes a moment to go, and its own children come to us
    // when it has: they are looked for again until no carrier is left alive,
    // within a bound. Children of live records are theirs to end and reap.
    for (int pass = 0; pass < 200; ++pass) {
        bool alive = false;
        {
            std::lock_guard guard(children.lock);
            for (const pid_t child : direct_children()) {
                if (children.own_group.contains(child)) continue;
                const char state = state_of(child);
                // A process listed may have gone since; the next pass sees what is left.
                if (state == 'Z') {
                    (void)waitpid(child, nullptr, WNOHANG);
                } else if (state != 0 && environment_holds(child, entry)) {
                    (void)kill(child, SIGKILL);
                    alive = true;
                }
            }
        }
        if (!alive) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool process_running(std::uint32_t id) {
    if (kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH) return false;
    // A zombie has ended.
    const char state = state_of(static_cast<pid_t>(id));
    return state != 0 && state != 'Z' && state != 'X';
}

}  // namespace platform
