// quarn-standin: a small, correct product that keeps the contract the check
// relies on, so the check can run on any machine. Each message is claimed by
// an atomic rename out of the agent's inbox, so it surfaces exactly once,
// however the race between the listener and hook-check falls.
//
// QUARN_STANDIN_FAULT selects one misbehaviour, for our own tests:
//   duplicate        the listener and hook-check print messages without claiming them
//   lost             send accepts the message and drops it
//   info-late        info.json is written 1.5 s after the listener starts
//   info-absent      info.json is never written
//   info-not-json    info.json holds text that is not JSON
//   info-no-session  info.json has a numeric session_id
//   send-fails       send writes "boom" to standard error and exits 1
//   hook-exit        hook-check exits with status 3
//   ignore-stop      the listener never stops by itself
//   crlf             the listener ends its lines with CR LF
//   bad-utf8         the listener prints an ill-formed UTF-8 line before each body
//   stderr-flood     the listener writes 1 MiB to standard error before it starts
//   orphan           the listener leaves a process behind that holds its output
//   exit-early       the listener exits on its own after its first delivery
//   send-hang, hook-hang, stop-hang
//                    that command never exits (it sleeps for 300 s)
//   send-holder      send leaves a process in a group of its own holding its output, and exits
//   listener-holder  the listener leaves such a process, which outlives its group
//   send-flood-out, send-flood-err, hook-flood-out, hook-flood-err
//                    that command writes to that stream without end
//   endless-line     the listener writes one line without end and ignores stop
//   listener-flood   the listener writes lines without end and ignores stop
//   info-fifo        info.json is a named pipe (POSIX)
//   info-device      info.json is a link to /dev/zero (POSIX)
//   info-huge        info.json is a 3 GiB sparse file
//   info-folder      info.json is a folder
//   locked-folder    the listener leaves a folder without permissions in the sandbox
//   send-kills-parent  send sends SIGTERM to the process that started it (POSIX)
//   racy             the claim is a check, a pause, then a separate mark: both paths can deliver
//
// Knobs that make the stand-in play other products, for tests and benchmarks
// (whole numbers; absent or empty: the default):
//   QUARN_STANDIN_RACY_PAUSE_US  the racy window as a pause, in microseconds
//                                (default 15000, or 0 when a busy window is set)
//   QUARN_STANDIN_RACY_BUSY_US   the racy window as busy work, in microseconds (default 0)
//   QUARN_STANDIN_START_DELAY_MS the listener and hook-check wait this long before
//                                anything else, as a product that starts slowly (default 0)
//   QUARN_STANDIN_SEND_DELAY_MS  send waits this long before it puts the message in (default 0)
//   QUARN_STANDIN_PULSE_MS       the listener's pulse, in place of its command line's
//   QUARN_STANDIN_CLAIM_DELAY_MS the listener waits this long between seeing a message
//                                and claiming it, as a slow claimant whom hook-check's
//                                claim comes to meet (default 0)
// Knobs that change the shape of a claim (1: on; absent, empty or 0: off):
//   QUARN_STANDIN_PRINT_FIRST    with the racy fault, a claimant prints the body before
//                                it marks the message taken (print, the window, rename)
//   QUARN_STANDIN_CLAIM_THREAD   the listener makes each pulse's claim, and prints what
//                                it won, on a thread started for that claim, which it
//                                joins before the pulse goes on
//   QUARN_STANDIN_CLAIM_LOCK     the listener and hook-check each make their claim holding
//                                an exclusive lock on <agent>/claim.lock, let go after the
//                                claim; with the racy fault the whole check, window and
//                                mark are inside it, so the claim is correct
//   QUARN_STANDIN_LOCK_OUTSIDE   with CLAIM_LOCK and the racy fault, the lock covers only
//                                the check (reading the message) and is let go before the
//                                window and the mark: the race lies outside the lock
//
// Knobs that make the stand-in a product with a daemon (daemon.hpp, daemon_link.hpp):
//   QUARN_STANDIN_DAEMON         unix or tcp: the listener starts a daemon (POSIX: a
//                                double fork, reparented to the nearest subreaper; Windows:
//                                a detached process) that owns the agent's messages in
//                                memory; send, hook-check and the listener's polls go to it
//                                over a Unix socket <agent>/daemon.sock (reached from inside
//                                the agent's folder) or loopback TCP (port in
//                                <agent>/daemon.port; the form that runs on Windows). The
//                                listener tells it to quit when stopped.
//   QUARN_STANDIN_DAEMON_CLAIM   daemon (the default): the daemon makes the claim, in one
//                                request, under its lock; with the racy fault it checks and
//                                then marks as separate steps, nothing between them.
//                                client: the client makes it: with the racy fault in two
//                                requests (peek, then an unconditional take of each message
//                                seen); otherwise in one atomic take-all request.
// With a daemon, the racy window (QUARN_STANDIN_RACY_PAUSE_US, _BUSY_US) lies between the
// check and the mark of the racy claims and is nothing by default; the claim-shape knobs
// above (PRINT_FIRST, CLAIM_THREAD, CLAIM_LOCK, LOCK_OUTSIDE) do not apply.
//
// A racy window of nothing (QUARN_STANDIN_RACY_PAUSE_US=0 and no busy window)
// makes no call between the check and the mark, not even a sleep of nothing.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.hpp"
#include "platform/daemon_start.hpp"
#include "platform/process.hpp"
#include "product/contract.hpp"
#include "product/standin/claims.hpp"
#include "product/standin/daemon.hpp"
#include "product/standin/daemon_link.hpp"
#include "product/standin/knobs.hpp"
#include "product/standin/store.hpp"

namespace {

using namespace std::chrono_literals;
using standin::AgentPaths;
namespace fs = std::filesystem;

using standin::claim;
using standin::fault;
using standin::knob;
using standin::peek;
using standin::Print;
using standin::switched_on;

// Runs `work` on a thread of its own and waits for it; what it throws is
// thrown here.
void on_own_thread(const std::function<void()>& work) {
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void start_slowly() {
    if (const auto delay = knob("QUARN_STANDIN_START_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(*delay));
}

int usage() {
    std::cerr << "usage: quarn-standin poll AGENT listen --setup --pulse-interval MS | send AGENT SENDER |"
                 " hook-check | stop AGENT\n";
    return 2;
}

fs::path require_agents_root() {
    auto root = standin::agents_root();
    if (!root) throw std::runtime_error("DORV_HOME is not set");
    return *root;
}

void print_line(const std::string& line, const std::string& ending) { std::cout << line << ending << std::flush; }

// Runs a program of the system to its end and fails unless it succeeds; for
// the faults that need what only the OS's own tools make.
void run_system_tool(std::vector<std::string> command) {
    platform::ChildRequest request{command.front(), {command.begin() + 1, command.end()}, {}};
    auto child = platform::Child::start(request);
    if (!child) throw std::runtime_error("cannot run " + command.front() + ": " + child.error().describe());
    if (child.value().wait().value() != 0) throw std::runtime_error(command.front() + " failed");
}

// The info.json faults that make it something else than a file of text.
bool write_odd_info(const AgentPaths& agent, const std::string& fault_name) {
    if (fault_name == "info-fifo") {
        run_system_tool({"/usr/bin/mkfifo", agent.info().string()});
    } else if (fault_name == "info-device") {
        fs::create_symlink("/dev/zero", agent.info());
    } else if (fault_name == "info-huge") {
        std::ofstream(agent.info(), std::ios::binary).put('{');
        fs::resize_file(agent.info(), std::uintmax_t{3} << 30);  // sparse: no disk is used
    } else if (fault_name == "info-folder") {
        fs::create_directories(agent.info());
    } else {
        return false;
    }
    return true;
}

void write_info(const AgentPaths& agent, const std::string& name, const std::string& fault_name) {
    if (fault_name == "info-absent" || write_odd_info(agent, fault_name)) return;
    std::string text;
    if (fault_name == "info-not-json") {
        text = "session: not json {";
    } else if (fault_name == "info-no-session") {
        text = R"({"session_id":42})";
    } else {
        const nlohmann::json info = {{"session_id", "sess_" + name},
                                     {"agent", name},
                                     {"pid", platform::current_process_id()}};
        text = info.dump();
    }
    standin::write_atomically(agent.info(), text);
}

// Leaves a process behind that holds our standard output and error open:
// in our group (orphan), or in a group of its own, out of reach of an end
// of our group (holder).
void leave_lingering_process(const char* self, bool own_group) {
    platform::ChildRequest request{self, {"linger"}, {}};
    request.own_group = own_group;
    request.ends_with_starter = false;
    auto child = platform::Child::start(request);
    if (!child) {
        std::cerr << "cannot leave a process behind: " << child.error().describe() << "\n";
        return;
    }
    child.value().leave_running();
}

[[noreturn]] void hang() {
    std::this_thread::sleep_for(300s);
    std::exit(0);
}

// Writes to the stream without end; a stream that fails (its reader has gone) is written to all the same.
[[noreturn]] void flood(std::ostream& stream) {
    const std::string chunk(1 << 16, 'f');
    for (;;) {
        stream.clear();
        stream << chunk << std::flush;
    }
}

// A folder the owner may neither read nor enter, with a file in it.
void leave_locked_folder(const AgentPaths& agent) {
    const fs::path locked = agent.folder / "locked";
    fs::create_directories(locked / "inner");
    standin::write_atomically(locked / "inner" / "file", "x");
    fs::permissions(locked / "inner", fs::perms::none);
    fs::permissions(locked, fs::perms::none);
}

// The id of the process that started us, from /proc (Linux only, as the fault is).
std::string parent_id() {
    std::ifstream stat("/proc/self/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state, parent;
    rest >> state >> parent;
    return parent;
}

// Starts the agent's daemon (the daemon shapes) and waits until it serves.
void start_agent_daemon(const char* self, const std::string& name, const AgentPaths& agent,
                        standin::DaemonTransport transport) {
    const std::string program = platform::current_executable_path().value_or(self);
    if (auto started = platform::start_daemon(program, {"daemon", name}); !started) {
        throw std::runtime_error("cannot start the daemon: " + started.error().describe());
    }
    (void)standin::ask_daemon(agent, transport, "PING", 5s);
}

int listen(const char* self, const std::string& name, std::chrono::milliseconds pulse) {
    start_slowly();
    if (const auto override = knob("QUARN_STANDIN_PULSE_MS")) pulse = std::chrono::milliseconds(*override);
    const std::string fault_name = fault();
    const AgentPaths agent = standin::agent_paths(require_agents_root(), name);
    fs::create_directories(agent.inbox());
    fs::create_directories(agent.claimed());
    fs::remove(agent.stop_request());
    standin::write_atomically(agent.listener_pid(), std::to_string(platform::current_process_id()));
    // Before info.json: once that is there, send may come.
    const auto transport = standin::daemon_transport();
    if (transport != standin::DaemonTransport::None) start_agent_daemon(self, name, agent, transport);
    // info.json first: what follows may be slow, and the check reads it after the settle pause.
    if (fault_name != "info-late") write_info(agent, name, fault_name);
    if (fault_name == "stderr-flood") std::cerr << std::string(1 << 20, 'e') << std::flush;
    if (fault_name == "orphan" || fault_name == "listener-holder")
        leave_lingering_process(self, fault_name == "listener-holder");
    if (fault_name == "locked-folder") leave_locked_folder(agent);
    const bool ignores_stop =
        fault_name == "ignore-stop" || fault_name == "endless-line" || fault_name == "listener-flood";

    const std::string ending = fault_name == "crlf" ? "\r\n" : "\n";
    const auto started = std::chrono::steady_clock::now();
    bool info_written = fault_name != "info-late";
    std::set<std::string> shown;  // duplicate fault: messages already printed
    std::size_t printed = 0;
    const Print print = [&](const std::string& body) {
        if (fault_name == "bad-utf8") print_line("garbled \xff\xfe line", ending);
        print_line(body, ending);
        ++printed;
    };
    const auto claim_delay = std::chrono::milliseconds(knob("QUARN_STANDIN_CLAIM_DELAY_MS").value_or(0));
    // Prints what has arrived since the last pulse.
    const auto claim_and_print = [&] {
        if (claim_delay > 0ms && !standin::peek_all(agent).empty()) std::this_thread::sleep_for(claim_delay);
        std::vector<std::string> bodies;
        if (fault_name == "duplicate") {
            for (auto& [file, body] : peek(agent)) {
                if (shown.insert(file).second) bodies.push_back(body);
            }
        } else {
            bodies = claim(agent, "listener", fault_name, print);
        }
        for (const auto& body : bodies) print(body);
    };
    const bool claim_thread = switched_on("QUARN_STANDIN_CLAIM_THREAD");
    // Prints what has arrived since the last pulse; true when something was.
    // One thread prints at a time, so lines stay whole.
    const auto deliver = [&] {
        const std::size_t before = printed;
        if (claim_thread) {
            on_own_thread(claim_and_print);
        } else {
            claim_and_print();
        }
        return printed != before;
    };
    for (;;) {
        if (!info_written && std::chrono::steady_clock::now() - started >= 1500ms) {
            write_info(agent, name, "");
            info_written = true;
        }
        if (!ignores_stop && fs::exists(agent.stop_request())) {
            deliver();  // what arrived before the stop is still delivered
            if (transport != standin::DaemonTransport::None) (void)standin::ask_daemon(agent, transport, "QUIT");
            return 0;
        }
        if (deliver() && fault_name == "exit-early") return 0;
        if (fault_name == "endless-line") std::cout << std::string(1 << 20, 'x') << std::flush;
        if (fault_name == "listener-flood") std::cout << std::string(1 << 20, 'x') << "\n" << std::flush;
        std::this_thread::sleep_for(pulse);
    }
}

int send(const char* self, const std::string& name) {
    const std::string fault_name = fault();
    std::string body;
    std::getline(std::cin, body);
    if (fault_name == "send-hang") hang();
    if (fault_name == "send-flood-out") flood(std::cout);
    if (fault_name == "send-flood-err") flood(std::cerr);
    if (fault_name == "send-kills-parent") run_system_tool({"/bin/kill", "-TERM", parent_id()});
    if (fault_name == "send-holder") leave_lingering_process(self, true);
    if (fault_name == "send-fails") {
        std::cerr << "boom\n";
        return 1;
    }
    if (fault_name == "lost") return 0;
    if (const auto delay = knob("QUARN_STANDIN_SEND_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(*delay));
    const AgentPaths agent = standin::agent_paths(require_agents_root(), name);
    if (const auto transport = standin::daemon_transport(); transport != standin::DaemonTransport::None) {
        (void)standin::ask_daemon(agent, transport, "PUT " + body);
    } else {
        standin::deposit(agent, body);
    }
    return 0;
}

// The agent whose info.json names this session, if any.
std::optional<AgentPaths> agent_of_session(const fs::path& root, const std::string& session) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error)) {
        const AgentPaths agent{entry.path()};
        try {
            const auto info = nlohmann::json::parse(standin::read_text(agent.info()));
            if (info.value("session_id", "") == session) return agent;
        } catch (const std::exception&) {
            // not an agent folder, or no session yet
        }
    }
    return std::nullopt;
}

int hook_check() {
    start_slowly();
    if (fault() == "hook-exit") return 3;
    if (fault() == "hook-hang") hang();
    if (fault() == "hook-flood-out") flood(std::cout);
    if (fault() == "hook-flood-err") flood(std::cerr);
    const char* session = std::getenv(product::session_variable);
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    try {
        const auto request = nlohmann::json::parse(input);
        if (session == nullptr || request.value("session_id", "") != session) {
            std::cerr << "hook-check: session of the input and of " << product::session_variable << " differ\n";
            return 0;
        }
    } catch (const std::exception& error) {
        std::cerr << "hook-check: bad input: " << error.what() << "\n";
        return 0;
    }
    const auto agent = agent_of_session(require_agents_root(), session);
    if (!agent) return 0;
    // Under the duplicate fault hook-check leaves the message for the listener too.
    std::vector<std::string> bodies;
    if (fault() == "duplicate") {
        for (auto& message : peek(*agent)) bodies.push_back(message.second);
    } else {
        // A body printed before its mark is written out at once, not when we exit.
        const Print print_now = [](const std::string& body) { std::cout << body << "\n" << std::flush; };
        bodies = claim(*agent, "hook", fault(), print_now);
    }
    for (const auto& body : bodies) std::cout << body << "\n";
    return 0;
}

int stop(const std::string& name) {
    if (fault() == "stop-hang") hang();
    const AgentPaths agent = standin::agent_paths(require_agents_root(), name);
    if (!fs::is_directory(agent.folder)) return 1;
    standin::write_atomically(agent.stop_request(), "stop");
    // Return once the listener has exited, or give up after a second: a
    // listener that does not stop is the caller's to end.
    std::uint32_t pid = 0;
    try {
        pid = static_cast<std::uint32_t>(std::stoul(standin::read_text(agent.listener_pid())));
    } catch (const std::exception&) {
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (platform::process_running(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return 1;
        std::this_thread::sleep_for(1ms);
    }
    return 0;
}

int run(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == product::poll_command && args[2] == product::listen_word &&
        args[3] == "--setup" && args[4] == "--pulse-interval") {
        return listen(argv[0], args[1], std::chrono::milliseconds(std::stoul(args[5])));
    }
    if (args.size() == 3 && args[0] == product::send_command) return send(argv[0], args[1]);
    if (args.size() == 1 && args[0] == product::hook_check_command) return hook_check();
    if (args.size() == 2 && args[0] == product::stop_command) return stop(args[1]);
    if (args.size() == 2 && args[0] == "daemon") {
        return standin::serve_daemon(standin::agent_paths(require_agents_root(), args[1]), standin::daemon_transport());
    }
    if (args.size() == 1 && args[0] == "linger") {
        std::this_thread::sleep_for(300s);
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    // The same bytes on every OS: no CR added before a line feed on Windows.
    platform::set_binary_standard_streams();
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "quarn-standin: " << error.what() << "\n";
        return 1;
    }
}
