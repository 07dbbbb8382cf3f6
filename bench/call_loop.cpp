// The child of the call watch's benchmark (Linux): makes one call <count>
// times and writes the loop's nanoseconds to standard error.
//   call_loop stat <count> <path>    newfstatat of <path>
//   call_loop getpid <count>         getpid (never watched)
//   call_loop write <count>          one byte to standard output (never watched)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 64;
    const std::string call = argv[1];
    const long count = std::atol(argv[2]);
    const char* path = argc > 3 ? argv[3] : "/";
    struct stat status {};
    const auto start = std::chrono::steady_clock::now();  // the vDSO: no system call
    for (long i = 0; i < count; ++i) {
        if (call == "stat") {
            (void)syscall(SYS_newfstatat, AT_FDCWD, path, &status, 0);
        } else if (call == "getpid") {
            (void)syscall(SYS_getpid);
        } else if (call == "write") {
            (void)syscall(SYS_write, 1, "x", 1);
        } else {
            return 64;
        }
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    const std::string text = std::to_string(ns.count()) + "\n";
    return syscall(SYS_write, 2, text.data(), text.size()) < 0 ? 70 : 0;
}
