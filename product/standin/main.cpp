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
//   racy             the claim is a check, a pause, then a separate mark: both paths can deliver
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.hpp"
#include "platform/process.hpp"
#include "product/contract.hpp"
#include "product/standin/store.hpp"

namespace {

using namespace std::chrono_literals;
using standin::AgentPaths;
namespace fs = std::filesystem;

std::string fault() {
    const char* value = std::getenv("QUARN_STANDIN_FAULT");
    return value ? value : "";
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

void print_line(const std::string& line, const std::string& ending) {
    std::cout << line << ending << std::flush;
}

void write_info(const AgentPaths& agent, const std::string& name, const std::string& f) {
    if (f == "info-absent") return;
    std::string text;
    if (f == "info-not-json") {
        text = "session: not json {";
    } else if (f == "info-no-session") {
        text = R"({"session_id":42})";
    } else {
        const nlohmann::json info = {{"session_id", "sess_" + name},
                                     {"agent", name},
                                     {"pid", platform::current_process_id()}};
        text = info.dump();
    }
    standin::write_atomically(agent.info(), text);
}

// Leaves a process behind in our group that holds our standard output open.
void leave_orphan(const char* self) {
    platform::ProcessSpec spec{self, {"linger"}, {}};
    spec.own_group = false;
    auto child = platform::Child::start(spec);
    if (!child) std::cerr << "cannot leave orphan: " << child.error().describe() << "\n";
}

int listen(const char* self, const std::string& name, std::chrono::milliseconds pulse) {
    const std::string f = fault();
    const AgentPaths agent = standin::agent_paths(require_agents_root(), name);
    fs::create_directories(agent.inbox());
    fs::create_directories(agent.claimed());
    fs::remove(agent.stop_request());
    standin::write_atomically(agent.listener_pid(), std::to_string(platform::current_process_id()));
    if (f == "stderr-flood") std::cerr << std::string(1 << 20, 'e') << std::flush;
    if (f == "orphan") leave_orphan(self);
    if (f != "info-late") write_info(agent, name, f);

    const std::string ending = f == "crlf" ? "\r\n" : "\n";
    const auto started = std::chrono::steady_clock::now();
    bool info_written = f != "info-late";
    std::set<std::string> shown;  // duplicate fault: messages already printed
    // Prints what has arrived since the last pulse; true when something was.
    const auto deliver = [&] {
        std::vector<std::string> bodies;
        if (f == "duplicate") {
            for (auto& [file, body] : standin::peek_all(agent)) {
                if (shown.insert(file).second) bodies.push_back(body);
            }
        } else {
            bodies = f == "racy" ? standin::claim_all_racy(agent, "listener") : standin::claim_all(agent, "listener");
        }
        for (const auto& body : bodies) {
            if (f == "bad-utf8") print_line("garbled \xff\xfe line", ending);
            print_line(body, ending);
        }
        return !bodies.empty();
    };
    for (;;) {
        if (!info_written && std::chrono::steady_clock::now() - started >= 1500ms) {
            write_info(agent, name, "");
            info_written = true;
        }
        if (f != "ignore-stop" && fs::exists(agent.stop_request())) {
            deliver();  // what arrived before the stop is still delivered
            return 0;
        }
        if (deliver() && f == "exit-early") return 0;
        std::this_thread::sleep_for(pulse);
    }
}

int send(const std::string& name) {
    const std::string f = fault();
    std::string body;
    std::getline(std::cin, body);
    if (f == "send-fails") {
        std::cerr << "boom\n";
        return 1;
    }
    if (f == "lost") return 0;
    standin::deposit(standin::agent_paths(require_agents_root(), name), body);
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
    if (fault() == "hook-exit") return 3;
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
        for (auto& message : standin::peek_all(*agent)) bodies.push_back(message.second);
    } else {
        bodies = fault() == "racy" ? standin::claim_all_racy(*agent, "hook") : standin::claim_all(*agent, "hook");
    }
    for (const auto& body : bodies) std::cout << body << "\n";
    return 0;
}

int stop(const std::string& name) {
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
    if (args.size() == 3 && args[0] == product::send_command) return send(args[1]);
    if (args.size() == 1 && args[0] == product::hook_check_command) return hook_check();
    if (args.size() == 2 && args[0] == product::stop_command) return stop(args[1]);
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
