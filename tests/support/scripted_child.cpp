// A child process for the process and invocation tests. The code under test
// fixes the child's arguments and sets HOME, so the child takes its behaviour
// from the file HOME/child_mode (absent: record):
//   record        writes its arguments and its environment (each entry followed
//                 by a NUL) and its standard input into the files HOME/argv,
//                 HOME/environ and HOME/stdin; prints "recorded"
//   record-no-input   the same without reading standard input (for a child
//                 whose input is inherited)
//   crlf          prints "a" CR LF "b" with no line end after it
//   cr-last       prints "a" CR LF "b" CR, ending in the carriage return
//   bad-utf8      prints the lines "one", an ill-formed line, and "three"
//   silent        prints nothing
//   bad-stdout    prints "ok " FF FE " " E2 82 " end" and a line feed
//   early-exit    writes "boom" and a line feed to standard error and exits 1
//                 without reading its input
//   terminate     ends itself with SIGTERM
//   flood         writes 256 KiB to standard error, then 256 KiB to standard
//                 output ('e' and 'o'), so a reader that drains one stream
//                 before the other stalls
//   exit-N        exits with status N
//   has-fd-N      prints "open" when its descriptor N is open, else "closed" (Linux)
//   hang          sleeps for 300 s
//   leave-holder  starts a copy of itself that sleeps for 300 s in a group of
//                 its own, holding standard output and error; prints the
//                 copy's process id and a line feed, and exits
//   nested-deferral   opens a deferral of interrupts and one inside it, closes
//                 the inner one and prints "nested"; raises SIGTERM, and once
//                 the interrupt waits for the deferral prints "closing" and
//                 closes the outer one. An interrupt cleanup prints whether
//                 it ran with the outer deferral still open (POSIX)
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/console.hpp"
#include "platform/process/child.hpp"
#include "platform/process/internal/interrupt_handling.hpp"
#include "platform/process/interrupts.hpp"

namespace {

void put(std::ostream& stream, const std::string& bytes) {
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream.flush()) std::exit(70);
}

void save(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    put(file, bytes);
}

std::string load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int record(const std::string& home, bool read_input, int argc, char** argv, char** envp) {
    std::string arguments;
    for (int i = 0; i < argc; ++i) arguments.append(argv[i]).push_back('\0');
    std::string environment;
    for (char** entry = envp; *entry != nullptr; ++entry) environment.append(*entry).push_back('\0');
    std::string input;
    if (read_input) input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    save(home + "/argv", arguments);
    save(home + "/environ", environment);
    save(home + "/stdin", input);
    put(std::cout, "recorded\n");
    return 0;
}

int nested_deferral() {
    std::atomic<bool> outer_open{false};
    const platform::InterruptCleanup cleanup([&outer_open] {
        put(std::cout, outer_open ? "cleanup inside the deferral\n" : "cleanup after the deferral\n");
    });
    {
        const platform::InterruptsDeferred outer;
        outer_open = true;
        { const platform::InterruptsDeferred inner; }
        put(std::cout, "nested\n");
        std::raise(SIGTERM);
        while (!platform::interrupt_awaits_deferral()) std::this_thread::yield();
        put(std::cout, "closing\n");
        outer_open = false;
    }
    // The interrupt ends the process with SIGTERM.
    std::this_thread::sleep_for(std::chrono::seconds(300));
    return 0;
}

}  // namespace

// The third parameter of main (the environment) is offered by every OS we build for.
int main(int argc, char** argv, char** envp) {
    platform::set_binary_standard_streams();
    if (argc == 2 && std::string(argv[1]) == "linger") {
        std::this_thread::sleep_for(std::chrono::seconds(300));
        return 0;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr) return 72;
    std::string mode = load(std::string(home) + "/child_mode");
    if (mode.empty() || mode == "record") return record(home, true, argc, argv, envp);
    if (mode == "record-no-input") return record(home, false, argc, argv, envp);
    if (mode == "crlf") {
        put(std::cout, "a\r\nb");
    } else if (mode == "cr-last") {
        put(std::cout, "a\r\nb\r");
    } else if (mode == "bad-utf8") {
        put(std::cout, "one\n\xC3\x28 two\nthree\n");
    } else if (mode == "bad-stdout") {
        put(std::cout, "ok \xFF\xFE \xE2\x82 end\n");
    } else if (mode == "early-exit") {
        put(std::cerr, "boom\n");
        return 1;
    } else if (mode == "terminate") {
        std::raise(SIGTERM);
    } else if (mode == "flood") {
        put(std::cerr, std::string(256 * 1024, 'e'));
        put(std::cout, std::string(256 * 1024, 'o'));
    } else if (mode.starts_with("has-fd-")) {
        const bool open = std::filesystem::exists("/proc/self/fd/" + mode.substr(7));
        put(std::cout, open ? "open" : "closed");
    } else if (mode == "hang") {
        std::this_thread::sleep_for(std::chrono::seconds(300));
    } else if (mode == "leave-holder") {
        platform::ChildRequest request{argv[0], {"linger"}, {}};
        request.ends_with_starter = false;
        auto holder = platform::Child::start(request);
        if (!holder) return 70;
        put(std::cout, std::to_string(holder.value().id()) + "\n");
        holder.value().leave_running();
    } else if (mode == "nested-deferral") {
        return nested_deferral();
    } else if (mode.starts_with("exit-")) {
        return std::atoi(mode.c_str() + 5);
    } else if (mode != "silent") {
        put(std::cerr, "scripted_child: unknown mode " + mode + "\n");
        return 64;
    }
    return 0;
}
