// A child for the call watch's tests (Linux): makes a known sequence of
// system calls, each through syscall() so that the call's name is the one
// asked for, whatever the C library prefers.
//   sequence <root> <outside>   the calls of the watch's table test, in <root>
//                               (its working folder) and one in <outside>
//   hold <root>                 creates <root>/first, then prints "passed"
//   tree <root>                 a thread creates <root>/from-thread and a
//                               forked child makes <root>/from-grandchild;
//                               prints "thread <id>" and "grandchild <id>"
//   sockets <root> <outside>    socket calls on a path socket <root>/d/sock
//                               (bound and reached by relative paths), on an
//                               unnamed pair, on a path socket in <outside>,
//                               and on the loopback; prints "tcp <port> <client's port>"
//                               and "udp <port>"
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

sockaddr_un unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

int socket_of(int type, int family = AF_UNIX) {
    return static_cast<int>(must(syscall(SYS_socket, family, type | SOCK_CLOEXEC, 0), 50));
}

long call(long number, int fd, const void* address, std::size_t length, int code) {
    return must(syscall(number, fd, address, length), code);
}

std::uint16_t own_port(int fd, bool peer = false) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    must((peer ? getpeername : getsockname)(fd, reinterpret_cast<sockaddr*>(&address), &length), 51);
    return ntohs(address.sin_port);
}

int sockets(const std::string& root, const std::string& outside) {
    // A path socket bound and reached by paths relative to other folders.
    const int server = socket_of(SOCK_STREAM);
    must(chdir((root + "/d").c_str()), 52);
    const auto bound = unix_address("sock");
    call(SYS_bind, server, &bound, sizeof bound, 53);
    must(listen(server, 4), 54);
    must(chdir(root.c_str()), 55);
    const int client = socket_of(SOCK_STREAM);
    const auto relative = unix_address("d/sock");
    call(SYS_connect, client, &relative, sizeof relative, 56);
    const int accepted = static_cast<int>(must(syscall(SYS_accept4, server, nullptr, nullptr, SOCK_CLOEXEC), 57));
    call(SYS_write, client, "x", 1, 58);
    call(SYS_write, accepted, "y", 1, 59);
    must(syscall(SYS_sendto, client, "z", 1, 0, nullptr, 0), 60);
    iovec byte{const_cast<char*>("w"), 1};
    msghdr message{};
    message.msg_iov = &byte;
    message.msg_iovlen = 1;
    must(syscall(SYS_sendmsg, accepted, &message, 0), 61);
    // Sockets that are not ours: an unnamed pair, a path outside the root.
    int pair[2];
    must(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 62);
    call(SYS_write, pair[0], "p", 1, 63);
    const int away = socket_of(SOCK_DGRAM);
    const auto elsewhere = unix_address(outside + "/sock");
    call(SYS_bind, away, &elsewhere, sizeof elsewhere, 64);
    // The loopback: a connection, then datagrams with their destination.
    const int listening = socket_of(SOCK_STREAM, AF_INET);
    const auto any_port = loopback(0);
    call(SYS_bind, listening, &any_port, sizeof any_port, 65);
    must(listen(listening, 4), 66);
    const auto port = own_port(listening);
    const int tcp = socket_of(SOCK_STREAM, AF_INET);
    const auto to_listener = loopback(port);
    call(SYS_connect, tcp, &to_listener, sizeof to_listener, 67);
    const int served = static_cast<int>(must(syscall(SYS_accept, listening, nullptr, nullptr), 68));
    call(SYS_write, tcp, "t", 1, 69);
    call(SYS_write, served, "u", 1, 70);
    const int receiver = socket_of(SOCK_DGRAM, AF_INET);
    must(bind(receiver, reinterpret_cast<const sockaddr*>(&any_port), sizeof any_port), 71);
    const auto to_receiver = loopback(own_port(receiver));
    const int udp = socket_of(SOCK_DGRAM, AF_INET);
    must(syscall(SYS_sendto, udp, "v", 1, 0, &to_receiver, sizeof to_receiver), 72);
    mmsghdr datagram{};
    datagram.msg_hdr.msg_name = const_cast<sockaddr_in*>(&to_receiver);
    datagram.msg_hdr.msg_namelen = sizeof to_receiver;
    datagram.msg_hdr.msg_iov = &byte;
    datagram.msg_hdr.msg_iovlen = 1;
    must(syscall(SYS_sendmmsg, udp, &datagram, 1, 0), 73);
    print("tcp " + std::to_string(port) + " " + std::to_string(own_port(served, true)) + "\n");
    print("udp " + std::to_string(ntohs(to_receiver.sin_port)) + "\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sequence" && argc == 4) return sequence(argv[2], argv[3]);
    if (mode == "hold" && argc == 3) return hold(argv[2]);
    if (mode == "tree" && argc == 3) return tree(argv[2]);
    if (mode == "sockets" && argc == 4) return sockets(argv[2], argv[3]);
    return 64;
}
