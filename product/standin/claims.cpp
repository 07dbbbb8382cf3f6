#include "product/standin/claims.hpp"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "platform/file_lock.hpp"
#include "product/standin/daemon_link.hpp"
#include "product/standin/knobs.hpp"

namespace standin {

namespace {

// QUARN_STANDIN_DAEMON_CLAIM: whether the client, not the daemon, makes a claim through the daemon.
bool client_claims() {
    const char* side = std::getenv("QUARN_STANDIN_DAEMON_CLAIM");
    const std::string name = side ? side : "";
    if (name.empty() || name == "daemon") return false;
    if (name == "client") return true;
    throw std::runtime_error("QUARN_STANDIN_DAEMON_CLAIM must be daemon or client, not " + name);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> peek(const AgentPaths& agent) {
    const auto transport = daemon_transport();
    if (transport == DaemonTransport::None) return peek_all(agent);
    return peek_through_daemon(agent, transport);
}

std::vector<std::string> claim(const AgentPaths& agent, const std::string& claimer, Fault fault, const Print& print) {
    const bool racy = fault == Fault::Racy;
    if (const auto transport = daemon_transport(); transport != DaemonTransport::None) {
        // A daemon's racy claim has nothing between its check and its mark unless a window is asked for.
        return claim_through_daemon(agent, transport, client_claims(), racy, racy_window(std::chrono::microseconds(0)));
    }
    const bool locked = switched_on("QUARN_STANDIN_CLAIM_LOCK");
    const bool lock_outside = locked && racy && switched_on("QUARN_STANDIN_LOCK_OUTSIDE");
    // Whole-claim lock; a claim whose lock covers only its checks takes the lock itself.
    std::optional<platform::FileLock> lock;
    if (locked && !lock_outside) lock.emplace(lock_claims(agent));
    if (!racy) return claim_all(agent, claimer);
    // The stand-in's own racy window: 15 ms by default.
    RacyClaim shape{racy_window(std::chrono::microseconds(15'000)), lock_outside, nullptr};
    if (switched_on("QUARN_STANDIN_PRINT_FIRST")) shape.print_first = print;
    return claim_all_racy(agent, claimer, shape);
}

}  // namespace standin
