// send: the message is the line on standard input, put in the agent's inbox
// atomically (or handed to the agent's daemon). The faults of send live here.
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "product/standin/command_support.hpp"
#include "product/standin/commands.hpp"
#include "product/standin/daemon_link.hpp"
#include "product/standin/knobs.hpp"
#include "product/standin/store.hpp"

namespace standin {

namespace {

// The id of the process that started us, from /proc (Linux only, as the fault is).
std::string parent_id() {
    std::ifstream stat("/proc/self/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state, parent;
    rest >> state >> parent;
    return parent;
}

}  // namespace

int run_send(const char* self, const std::string& name, Fault fault) {
    std::string body;
    std::getline(std::cin, body);
    if (fault == Fault::SendHang) hang();
    if (fault == Fault::SendFloodOut) flood(std::cout);
    if (fault == Fault::SendFloodErr) flood(std::cerr);
    if (fault == Fault::SendKillsParent) run_system_tool({"/bin/kill", "-TERM", parent_id()});
    if (fault == Fault::SendHolder) leave_lingering_process(self, true);
    if (fault == Fault::SendFails) {
        std::cerr << "boom\n";
        return 1;
    }
    if (fault == Fault::Lost) return 0;
    if (const auto delay = knob("QUARN_STANDIN_SEND_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(*delay));
    const AgentPaths agent = agent_paths(require_agents_root(), name);
    if (const auto transport = daemon_transport(); transport != DaemonTransport::None) {
        // The daemon's answer to a PUT says nothing more than that it came.
        (void)ask_daemon(agent, transport, "PUT " + body);
    } else {
        deposit(agent, body);
    }
    return 0;
}

}  // namespace standin
