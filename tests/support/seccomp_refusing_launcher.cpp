// Runs a program where no seccomp filter can be installed, as under a
// container policy that refuses seccomp: every seccomp call and
// prctl(PR_SET_SECCOMP) fails with EPERM. Usage: launcher PROGRAM [ARGS...]
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: seccomp_refusing_launcher PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr || seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(seccomp), 0) != 0 ||
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP)) !=
            0) {
        std::fputs("seccomp_refusing_launcher: cannot make the filter\n", stderr);
        return 2;
    }
    if (const int loaded = seccomp_load(filter); loaded != 0) {
        std::fprintf(stderr, "seccomp_refusing_launcher: seccomp_load: %s\n", std::strerror(-loaded));
        return 2;
    }
    seccomp_release(filter);
    execv(argv[1], argv + 1);
    std::fprintf(stderr, "seccomp_refusing_launcher: execv %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
