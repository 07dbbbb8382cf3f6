/*
 * Carries one request at a time from a command to the agent's daemon and turns the answer into
 * lines, pairs or bodies. ask_daemon is the one way through: it connects by way of connect_once,
 * retries while nobody listens, sends, closes its side and reads to the end. The claim and peek
 * functions only choose the request words and split what comes back. Failures after the transport
 * is chosen leave through fail as exceptions.
 */
#include "product/standin/daemon_link.hpp"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/files.hpp"
#include "platform/local_socket.hpp"

namespace standin {

namespace {

using namespace std::chrono_literals;

// The largest answer read: far above the messages of any run.
constexpr std::size_t answer_cap = std::size_t{16} << 20;
constexpr auto io_limit = 5000ms;

// Makes a single attempt; ask_daemon repeats it only for errors of kind NotFound, so the kind
// returned here decides between waiting and giving up.
platform::Result<platform::Socket> connect_once(const AgentPaths& agent, DaemonTransport transport) {
    if (transport == DaemonTransport::Unix) {
        // From inside the folder: a sandbox's path can outgrow sun_path.
        std::error_code error;
        // Changes the directory of the whole process and leaves it changed, so relative paths
        // resolve from the agent's folder afterwards.
        fs::current_path(agent.folder, error);
        if (error) return platform::OsError{"chdir " + agent.folder.string(), error.value(), error.message()};
        return platform::connect_unix(daemon_socket_name);
    }
    // Read once a process (a listener polls every pulse), from a file of a few bytes.
    static std::uint16_t port = 0;
    // Zero means not read yet: a failed read leaves it so, and the next attempt opens the file
    // again.
    if (port == 0) {
        auto text = platform::read_regular_file(daemon_port_file(agent).string(), 16);
        // Not written yet: the daemon is starting.
        if (!text) return platform::OsError{text.error().call, 0, text.error().message, platform::ErrorKind::NotFound};
        try {
            port = static_cast<std::uint16_t>(std::stoul(text.value()));
        } catch (const std::exception& failure) {
            return platform::OsError{"read " + daemon_port_file(agent).string(), 0, failure.what()};
        }
    }
    return platform::connect_loopback(port);
}

// Only the word before the first space is named, so "PUT hello" reports "PUT" and the body stays
// out of the error; a request without a space is named whole.
[[noreturn]] void fail(const std::string& request, const platform::OsError& error) {
    throw std::runtime_error("the daemon did not serve " + request.substr(0, request.find(' ')) + ": " +
                             error.describe());
}

}  // namespace

DaemonTransport transport_named(const std::string& name) {
    if (name.empty()) return DaemonTransport::None;
    if (name == "unix") return DaemonTransport::Unix;
    if (name == "tcp") return DaemonTransport::Tcp;
    throw std::runtime_error("QUARN_STANDIN_DAEMON must be unix or tcp, not " + name);
}

DaemonTransport daemon_transport() {
    const char* value = std::getenv("QUARN_STANDIN_DAEMON");
    return transport_named(value ? value : "");
}

const char* transport_name(DaemonTransport transport) {
    return transport == DaemonTransport::Unix ? "unix" : transport == DaemonTransport::Tcp ? "tcp" : "";
}

std::string ask_daemon(const AgentPaths& agent, DaemonTransport transport, const std::string& request,
                       std::chrono::milliseconds patience) {
    // The deadline covers connecting alone, and the first attempt is made even with a patience of
    // zero.
    const auto give_up = std::chrono::steady_clock::now() + patience;
    auto socket = connect_once(agent, transport);
    while (!socket && socket.error().kind == platform::ErrorKind::NotFound &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(5ms);
        socket = connect_once(agent, transport);
    }
    if (!socket) fail(request, socket.error());
    platform::Socket& link = socket.value();
    if (auto set = link.set_timeout(io_limit); !set) fail(request, set.error());
    if (auto sent = link.send_all(request + "\n"); !sent) fail(request, sent.error());
    // Must come before the read: the answer is read until the daemon closes, and the end of our
    // side marks the request as complete.
    if (auto ended = link.end_sending(); !ended) fail(request, ended.error());
    auto answer = link.receive_to_end(answer_cap);
    if (!answer) fail(request, answer.error());
    return std::move(answer).value();
}

// A line feed ends a line and does not start another: "a\n\nb\n" gives "a", "" and "b". A last
// line without one is kept, and an empty answer gives no lines.
std::vector<std::string> answer_lines(const std::string& answer) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < answer.size();) {
        const std::size_t end = answer.find('\n', start);
        lines.push_back(answer.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::vector<std::pair<std::string, std::string>> peek_through_daemon(const AgentPaths& agent,
                                                                     DaemonTransport transport) {
    std::vector<std::pair<std::string, std::string>> messages;
    for (const auto& line : answer_lines(ask_daemon(agent, transport, "PEEK"))) {
        // Splits at the first space only, so "7 hello world" becomes "7" and "hello world"; a line
        // without a space is skipped.
        const auto space = line.find(' ');
        if (space != std::string::npos) messages.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    return messages;
}

std::vector<std::string> claim_through_daemon(const AgentPaths& agent, DaemonTransport transport, bool client_side,
                                              bool racy, const RacyWindow& window) {
    // Here `racy` and `window` have no effect: the daemon was given its own fault when it started.
    if (!client_side) return answer_lines(ask_daemon(agent, transport, "CLAIM"));
    if (!racy) return answer_lines(ask_daemon(agent, transport, "TAKE-ALL"));
    // The check (PEEK) and the mark (TAKE) in two requests: another caller's
    // claim can come between them and see the same message.
    std::vector<std::string> bodies;
    for (auto& [id, body] : peek_through_daemon(agent, transport)) {
        // Passed once for each message, not once for the claim, so the third message has three
        // windows between the PEEK and its TAKE.
        pass_window(window);
        (void)ask_daemon(agent, transport, "TAKE " + id);
        bodies.push_back(std::move(body));
    }
    return bodies;
}

}  // namespace standin
