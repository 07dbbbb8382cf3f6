// hook-check: the session comes twice, in the JSON on standard input and in
// the session variable; the agent is the one whose info.json names it. The
// faults of hook-check live here.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "product/contract.hpp"
#include "product/standin/claims.hpp"
#include "product/standin/command_support.hpp"
#include "product/standin/commands.hpp"
#include "product/standin/store.hpp"

namespace standin {

namespace {

namespace fs = std::filesystem;

// The agent whose info.json names this session, if any.
std::optional<AgentPaths> agent_of_session(const fs::path& root, const std::string& session) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error)) {
        const AgentPaths agent{entry.path()};
        try {
            const auto info = nlohmann::json::parse(read_text(agent.info()));
            if (info.value("session_id", "") == session) return agent;
        } catch (const std::exception&) {
            // not an agent folder, or no session yet
        }
    }
    return std::nullopt;
}

}  // namespace

int run_hook_check(Fault fault) {
    start_slowly();
    if (fault == Fault::HookExit) return 3;
    if (fault == Fault::HookHang) hang();
    if (fault == Fault::HookFloodOut) flood(std::cout);
    if (fault == Fault::HookFloodErr) flood(std::cerr);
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
    if (fault == Fault::Duplicate) {
        for (auto& message : peek(*agent)) bodies.push_back(message.second);
    } else {
        // A body printed before its mark is written out at once, not when we exit.
        const Print print_now = [](const std::string& body) { std::cout << body << "\n" << std::flush; };
        bodies = claim(*agent, "hook", fault, print_now);
    }
    for (const auto& body : bodies) std::cout << body << "\n";
    return 0;
}

}  // namespace standin
