/*
 * Failures split two ways here: a missing root or a failed system tool throws to the calling
 * command, while a lingering process that cannot be started is only reported on standard error and
 * the command carries on.
 */
#include "product/standin/command_support.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "platform/process/child.hpp"
#include "product/standin/knobs.hpp"
#include "product/standin/store.hpp"

namespace standin {

std::filesystem::path require_agents_root() {
    auto root = agents_root();
    if (!root) throw std::runtime_error("DORV_HOME is not set");
    return *root;
}

void start_slowly() {
    if (const auto delay = knob("QUARN_STANDIN_START_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(*delay));
}

void hang() {
    std::this_thread::sleep_for(std::chrono::seconds(300));
    std::exit(0);
}

void flood(std::ostream& stream) {
    const std::string chunk(1 << 16, 'f');
    for (;;) {
        // A failed write leaves the error state set, and later insertions would then do nothing;
        // clearing it makes each round try again.
        stream.clear();
        stream << chunk << std::flush;
    }
}

void leave_lingering_process(const char* self, bool own_group) {
    platform::ChildRequest request{self, {"linger"}, {}};
    request.own_group = own_group;
    request.ends_with_starter = false;
    auto child = platform::Child::start(request);
    if (!child) {
        std::cerr << "cannot leave a process behind: " << child.error().describe() << "\n";
        return;
    }
    // Without this, the Child record would end the process as it goes out of scope.
    child.value().leave_running();
}

void run_system_tool(const std::vector<std::string>& command) {
    // The first element is the program and the rest are its arguments, so the list must not be
    // empty.
    platform::ChildRequest request{command.front(), {command.begin() + 1, command.end()}, {}};
    auto child = platform::Child::start(request);
    if (!child) throw std::runtime_error("cannot run " + command.front() + ": " + child.error().describe());
    if (child.value().wait().value() != 0) throw std::runtime_error(command.front() + " failed");
}

}  // namespace standin
