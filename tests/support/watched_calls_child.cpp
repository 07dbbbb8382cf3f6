// A child for the call watch's tests (Linux): makes a known sequence of
// system calls, each through syscall() so that the call's name is the one
// asked for, whatever the C library prefers.
//   sequence <root> <outside>   the calls of the watch's table test, in <root>
//                               (its working folder) and one in <outside>
//   hold <root>                 creates <root>/first, then prints "passed"
//   tree <root>                 a thread creates <root>/from-thread and a
//                               forked child makes <root>/from-grandchild;
//                               prints "thread <id>" and "grandchild <id>"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Exits with `code` when a call fails: the test sees the exit status.
long must(long result, int code) {
    if (result < 0) _exit(code);
    return result;
}

void print(const std::string& text) { must(syscall(SYS_write, 1, text.data(), text.size()), 90); }

int sequence(const std::string& root, const std::string& outside) {
    const std::string name = root.substr(root.rfind('/') + 1);
    must(chdir(root.c_str()), 10);
    must(syscall(SYS_mkdirat, AT_FDCWD, "d", 0755), 11);
    const int fd =
        static_cast<int>(must(syscall(SYS_openat, AT_FDCWD, "d/f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644), 12));
    must(syscall(SYS_write, fd, "x", 1), 13);
    print("not watched: a standard stream\n");
    must(syscall(SYS_renameat2, AT_FDCWD, "d/f", AT_FDCWD, (root + "/d/g").c_str(), 0), 14);
    struct stat status {};
    must(syscall(SYS_newfstatat, AT_FDCWD, ("../" + name + "/d/g").c_str(), &status, 0), 15);
    must(syscall(SYS_flock, fd, LOCK_EX), 16);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    must(syscall(SYS_fcntl, fd, F_SETLK, &lock), 17);
    must(syscall(SYS_fcntl, fd, F_GETFD), 18);  // not a lock command: not watched
    const int folder = static_cast<int>(
        must(syscall(SYS_openat, AT_FDCWD, (root + "/d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 19));
    must(syscall(SYS_linkat, folder, "g", folder, "h", 0), 20);
    must(syscall(SYS_symlinkat, "g", folder, "s"), 21);
    const int away = static_cast<int>(
        must(syscall(SYS_openat, AT_FDCWD, (outside + "/o").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644), 22));
    must(syscall(SYS_unlinkat, folder, "h", 0), 23);
    must(syscall(SYS_unlinkat, folder, "s", 0), 24);
    must(close(fd), 25);
    must(close(away), 26);
    must(close(folder), 27);
    must(syscall(SYS_unlinkat, AT_FDCWD, "d/g", 0), 28);
    must(syscall(SYS_unlinkat, AT_FDCWD, "d", AT_REMOVEDIR), 29);
    return 0;
}

int hold(const std::string& root) {
    must(close(static_cast<int>(
             must(syscall(SYS_openat, AT_FDCWD, (root + "/first").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644), 30))),
         31);
    print("passed\n");
    return 0;
}

int tree(const std::string& root) {
    long thread_id = 0;
    std::thread thread([&] {
        thread_id = syscall(SYS_gettid);
        must(close(static_cast<int>(must(syscall(SYS_openat, AT_FDCWD, (root + "/from-thread").c_str(),
                                                 O_CREAT | O_WRONLY | O_CLOEXEC, 0644),
                                         40))),
             41);
    });
    thread.join();
    print("thread " + std::to_string(thread_id) + "\n");
    const pid_t grandchild = static_cast<pid_t>(must(fork(), 42));
    if (grandchild == 0) _exit(syscall(SYS_mkdirat, AT_FDCWD, (root + "/from-grandchild").c_str(), 0755) == 0 ? 0 : 43);
    int status = 0;
    must(waitpid(grandchild, &status, 0), 44);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 45;
    print("grandchild " + std::to_string(grandchild) + "\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sequence" && argc == 4) return sequence(argv[2], argv[3]);
    if (mode == "hold" && argc == 3) return hold(argv[2]);
    if (mode == "tree" && argc == 3) return tree(argv[2]);
    return 64;
}
