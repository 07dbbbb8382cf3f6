#include "product/standin/daemon.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "platform/local_socket.hpp"
#include "product/standin/knobs.hpp"
#include "product/standin/message_table.hpp"

namespace standin {

namespace {

using namespace std::chrono_literals;

// A daemon that nobody told to quit (its listener was ended with no stop)
// goes by itself after this long, should nobody end it.
constexpr auto longest_life = 600s;
constexpr std::size_t request_cap = std::size_t{1} << 20;

struct DaemonState {
    MessageTable messages;
    bool racy_claim = false;
    RacyWindow window;
};

std::string lines_of(const std::vector<std::string>& bodies) {
    std::string text;
    for (const auto& body : bodies) text += body + "\n";
    return text;
}

// The answer to one request; `quit` is set by QUIT.
std::string answer(DaemonState& state, const std::string& request, bool& quit) {
    const std::string line = request.substr(0, request.find('\n'));
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "PING") return "ok\n";
    if (verb == "PUT") {
        (void)state.messages.put(rest);
        return "ok\n";
    }
    if (verb == "CLAIM") {
        return lines_of(state.racy_claim ? state.messages.take_all_racy(state.window) : state.messages.take_all());
    }
    if (verb == "TAKE-ALL") return lines_of(state.messages.take_all());
    if (verb == "PEEK") {
        std::string text;
        for (const auto& [id, body] : state.messages.peek()) text += std::to_string(id) + " " + body + "\n";
        return text;
    }
    if (verb == "TAKE") {
        state.messages.take(std::stoull(rest));
        return "ok\n";
    }
    if (verb == "QUIT") {
        quit = true;
        return "ok\n";
    }
    return "error: unknown request " + verb + "\n";
}

void serve_connection(DaemonState& state, platform::Socket link) {
    bool quit = false;
    try {
        (void)link.set_timeout(5000ms);
        auto request = link.receive_to_end(request_cap);
        if (!request) return;
        (void)link.send_all(answer(state, request.value(), quit));
    } catch (const std::exception&) {
        // a bad request ends its connection only
    }
    link.close();
    // Once the listener has read its answer: it waits for the end of it.
    if (quit) std::_Exit(0);
}

}  // namespace

int serve_daemon(const AgentPaths& agent, DaemonTransport transport, Fault fault) {
    std::error_code error;
    fs::current_path(agent.folder, error);  // the socket's name is relative to it
    if (error) return 1;
    auto listening = transport == DaemonTransport::Unix ? platform::SocketListener::listen_unix(daemon_socket_name)
                                                        : platform::SocketListener::listen_loopback();
    if (!listening) {
        std::cerr << "quarn-standin daemon: " << listening.error().describe() << "\n";
        return 1;
    }
    if (transport == DaemonTransport::Tcp) {
        write_atomically(daemon_port_file(agent), std::to_string(listening.value().port()));
    }
    // The state lives as long as the process: the connection threads are
    // never joined, and the process ends from one of them.
    static auto* state = new DaemonState;
    state->racy_claim = fault == Fault::Racy;
    state->window = racy_window(std::chrono::microseconds(0));
    std::thread([] {
        std::this_thread::sleep_for(longest_life);
        std::_Exit(0);
    }).detach();
    for (;;) {
        auto link = listening.value().accept();
        if (!link) return 1;
        std::thread(serve_connection, std::ref(*state), std::move(link.value())).detach();
    }
}

}  // namespace standin
