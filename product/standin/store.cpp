#include "product/standin/store.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/files.hpp"
#include "platform/process/own_process.hpp"

namespace standin {

namespace {

// The largest file the stand-in reads: far above any message or info.json of a test.
constexpr std::size_t readable_limit = std::size_t{64} << 20;

}  // namespace

std::optional<fs::path> agents_root() {
    const char* home = std::getenv("DORV_HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return fs::path(home) / "quarnhold";
}

AgentPaths agent_paths(const fs::path& root, const std::string& agent) { return AgentPaths{root / agent}; }

std::string unique_file_name() {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return std::to_string(now) + "-" + std::to_string(platform::current_process_id()) + "-" + std::to_string(counter++);
}

void write_atomically(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.parent_path() / ("." + unique_file_name() + ".tmp");
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

std::string read_text(const fs::path& path) {
    // Not std::ifstream: on Windows it opens without FILE_SHARE_DELETE, and a
    // rival claimant inside its own rename of the same message (MoveFileExW
    // opens the file for DELETE, then renames through that handle; its rename
    // fails once ours has won) holds it open for DELETE meanwhile. Our read of
    // the message we have just claimed would fail for as long as the rival
    // sits there: microseconds, or the whole time it is suspended. Opened
    // sharing read, write and delete, the read goes through.
    const auto utf8 = path.u8string();
    auto text = platform::read_regular_file(std::string(utf8.begin(), utf8.end()), readable_limit);
    if (!text) throw std::runtime_error("cannot read " + path.string() + ": " + text.error().describe());
    return std::move(text).value();
}

void deposit(const AgentPaths& agent, const std::string& body) {
    if (!fs::is_directory(agent.inbox()))
        throw std::runtime_error("no listener has set up agent folder " + agent.folder.string());
    write_atomically(agent.inbox() / (unique_file_name() + ".msg"), body);
}

namespace {

std::vector<fs::path> inbox_messages(const AgentPaths& agent) {
    std::vector<fs::path> messages;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(agent.inbox(), error)) {
        if (entry.path().extension() == ".msg") messages.push_back(entry.path());
    }
    std::sort(messages.begin(), messages.end());
    return messages;
}

// Spins on the clock for `span`: a window made of work, not of waiting. No
// span reads no clock, so a window of nothing adds nothing between the calls.
void keep_busy(std::chrono::microseconds span) {
    if (span.count() <= 0) return;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {}
}

}  // namespace

void pass_window(const RacyWindow& window) {
    if (window.pause.count() > 0) std::this_thread::sleep_for(window.pause);
    keep_busy(window.busy);
}

std::vector<std::string> claim_all(const AgentPaths& agent, const std::string& claimer) {
    std::vector<std::string> bodies;
    for (const auto& message : inbox_messages(agent)) {
        const fs::path target = agent.claimed() / (message.filename().string() + "." + claimer);
        std::error_code error;
        fs::rename(message, target, error);  // only one claimer's rename can succeed
        if (!error) bodies.push_back(read_text(target));
    }
    return bodies;
}

platform::FileLock lock_claims(const AgentPaths& agent) {
    auto lock = platform::FileLock::acquire(agent.claim_lock().string());
    if (!lock) throw std::runtime_error(lock.error().describe());
    return std::move(lock).value();
}

std::vector<std::string> claim_all_racy(const AgentPaths& agent, const std::string& claimer, const RacyClaim& claim) {
    std::vector<std::string> bodies;
    for (const auto& message : inbox_messages(agent)) {
        std::string body;
        {
            std::optional<platform::FileLock> check_lock;
            if (claim.lock_check_only) check_lock.emplace(lock_claims(agent));
            try {
                body = read_text(message);
            } catch (const std::exception&) {
                continue;  // already taken
            }
        }
        if (claim.print_first) claim.print_first(body);
        pass_window(claim.window);
        std::error_code error;
        fs::rename(message, agent.claimed() / (message.filename().string() + "." + claimer), error);
        // The fault: the body is kept whether or not the mark succeeded.
        if (!claim.print_first) bodies.push_back(std::move(body));
    }
    return bodies;
}

std::vector<std::pair<std::string, std::string>> peek_all(const AgentPaths& agent) {
    std::vector<std::pair<std::string, std::string>> messages;
    for (const auto& message : inbox_messages(agent)) {
        try {
            messages.emplace_back(message.filename().string(), read_text(message));
        } catch (const std::exception&) {
            // claimed by someone else in between
        }
    }
    return messages;
}

}  // namespace standin
