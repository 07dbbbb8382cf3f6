// The listener: its agent's folder and info.json first, then a claim of what
// has arrived every pulse until a stop request appears. The faults of the
// listener and of info.json live here.
#include <chrono>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/daemon_start.hpp"
#include "platform/process/own_process.hpp"
#include "product/standin/claims.hpp"
#include "product/standin/command_support.hpp"
#include "product/standin/commands.hpp"
#include "product/standin/daemon_link.hpp"
#include "product/standin/knobs.hpp"
#include "product/standin/store.hpp"

namespace standin {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

void print_line(const std::string& line, const std::string& ending) { std::cout << line << ending << std::flush; }

// The info.json faults that make it something else than a file of text.
bool write_odd_info(const AgentPaths& agent, Fault fault) {
    switch (fault) {
        case Fault::InfoFifo: run_system_tool({"/usr/bin/mkfifo", agent.info().string()}); return true;
        case Fault::InfoDevice: fs::create_symlink("/dev/zero", agent.info()); return true;
        case Fault::InfoHuge:
            std::ofstream(agent.info(), std::ios::binary).put('{');
            fs::resize_file(agent.info(), std::uintmax_t{3} << 30);  // sparse: no disk is used
            return true;
        case Fault::InfoFolder: fs::create_directories(agent.info()); return true;
        default: return false;
    }
}

void write_info(const AgentPaths& agent, const std::string& name, Fault fault) {
    if (fault == Fault::InfoAbsent || write_odd_info(agent, fault)) return;
    std::string text;
    if (fault == Fault::InfoNotJson) {
        text = "session: not json {";
    } else if (fault == Fault::InfoNoSession) {
        text = R"({"session_id":42})";
    } else {
        const nlohmann::json info = {{"session_id", "sess_" + name},
                                     {"agent", name},
                                     {"pid", platform::current_process_id()}};
        text = info.dump();
    }
    write_atomically(agent.info(), text);
}

// A folder the owner may neither read nor enter, with a file in it.
void leave_locked_folder(const AgentPaths& agent) {
    const fs::path locked = agent.folder / "locked";
    fs::create_directories(locked / "inner");
    write_atomically(locked / "inner" / "file", "x");
    fs::permissions(locked / "inner", fs::perms::none);
    fs::permissions(locked, fs::perms::none);
}

// Starts the agent's daemon (the daemon shapes) and waits until it serves.
void start_agent_daemon(const char* self, const std::string& name, const AgentPaths& agent, DaemonTransport transport) {
    const std::string program = platform::current_executable_path().value_or(self);
    if (auto started = platform::start_daemon(program, {"daemon", name}); !started) {
        throw std::runtime_error("cannot start the daemon: " + started.error().describe());
    }
    // Only that it answers matters here, not what.
    (void)ask_daemon(agent, transport, "PING", 5s);
}

}  // namespace

int run_listen(const char* self, const std::string& name, std::chrono::milliseconds pulse, Fault fault) {
    start_slowly();
    if (const auto override = knob("QUARN_STANDIN_PULSE_MS")) pulse = std::chrono::milliseconds(*override);
    const AgentPaths agent = agent_paths(require_agents_root(), name);
    fs::create_directories(agent.inbox());
    fs::create_directories(agent.claimed());
    fs::remove(agent.stop_request());
    write_atomically(agent.listener_pid(), std::to_string(platform::current_process_id()));
    // Before info.json: once that is there, send may come.
    const auto transport = daemon_transport();
    if (transport != DaemonTransport::None) start_agent_daemon(self, name, agent, transport);
    // info.json first: what follows may be slow, and the check reads it after the settle pause.
    if (fault != Fault::InfoLate) write_info(agent, name, fault);
    if (fault == Fault::StderrFlood) std::cerr << std::string(1 << 20, 'e') << std::flush;
    if (fault == Fault::Orphan || fault == Fault::ListenerHolder)
        leave_lingering_process(self, fault == Fault::ListenerHolder);
    if (fault == Fault::LockedFolder) leave_locked_folder(agent);
    const bool ignores_stop =
        fault == Fault::IgnoreStop || fault == Fault::EndlessLine || fault == Fault::ListenerFlood;

    const std::string ending = fault == Fault::Crlf ? "\r\n" : "\n";
    const auto started = std::chrono::steady_clock::now();
    bool info_written = fault != Fault::InfoLate;
    std::set<std::string> shown;  // duplicate fault: messages already printed
    std::size_t printed = 0;
    const Print print = [&](const std::string& body) {
        if (fault == Fault::BadUtf8) print_line("garbled \xff\xfe line", ending);
        print_line(body, ending);
        ++printed;
    };
    const auto claim_delay = std::chrono::milliseconds(knob("QUARN_STANDIN_CLAIM_DELAY_MS").value_or(0));
    // Prints what has arrived since the last pulse.
    const auto claim_and_print = [&] {
        if (claim_delay > 0ms && !peek_all(agent).empty()) std::this_thread::sleep_for(claim_delay);
        std::vector<std::string> bodies;
        if (fault == Fault::Duplicate) {
            for (auto& [file, body] : peek(agent)) {
                if (shown.insert(file).second) bodies.push_back(body);
            }
        } else {
            bodies = claim(agent, "listener", fault, print);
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
            write_info(agent, name, Fault::None);
            info_written = true;
        }
        if (!ignores_stop && fs::exists(agent.stop_request())) {
            deliver();  // what arrived before the stop is still delivered
            // The daemon's answer is no matter: it quits either way, or ends with its life's bound.
            if (transport != DaemonTransport::None) (void)ask_daemon(agent, transport, "QUIT");
            return 0;
        }
        if (deliver() && fault == Fault::ExitEarly) return 0;
        if (fault == Fault::EndlessLine) std::cout << std::string(1 << 20, 'x') << std::flush;
        if (fault == Fault::ListenerFlood) std::cout << std::string(1 << 20, 'x') << "\n" << std::flush;
        std::this_thread::sleep_for(pulse);
    }
}

}  // namespace standin
