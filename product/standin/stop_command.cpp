// stop: a stop request file in the agent's folder, which the listener looks
// for every pulse, then a bounded wait for the listener's process to end.
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "platform/process/own_process.hpp"
#include "product/standin/command_support.hpp"
#include "product/standin/commands.hpp"
#include "product/standin/store.hpp"

namespace standin {

int run_stop(const std::string& name, Fault fault) {
    using namespace std::chrono_literals;
    if (fault == Fault::StopHang) hang();
    const AgentPaths agent = agent_paths(require_agents_root(), name);
    if (!std::filesystem::is_directory(agent.folder)) return 1;
    write_atomically(agent.stop_request(), "stop");
    // Return once the listener has exited, or give up after a second: a
    // listener that does not stop is the caller's to end.
    std::uint32_t pid = 0;
    try {
        pid = static_cast<std::uint32_t>(std::stoul(read_text(agent.listener_pid())));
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

}  // namespace standin
