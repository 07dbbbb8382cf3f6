// The way the stand-in's commands reach the agent's daemon, for the daemon
// shapes (QUARN_STANDIN_DAEMON): a Unix socket <agent>/daemon.sock, reached
// from inside the agent's folder (its full path can be longer than a
// socket's name may be), or TCP on 127.0.0.1 at the port written in
// <agent>/daemon.port. Each request is one connection: a line, the end of
// our side, then the daemon's whole answer.
//
// Requests:
//   PING         "ok": the daemon serves
//   PUT <body>   keeps a message; "ok"
//   CLAIM        the daemon's own claim: every message not taken, taken in
//                one step under its lock, or, with the racy fault, checked and
//                then marked as separate steps; the bodies, a line each
//   TAKE-ALL     every message not taken, taken under the lock (the client's
//                correct claim); the bodies, a line each
//   PEEK         the messages not taken, "<id> <body>" a line each; nothing taken
//   TAKE <id>    marks the message taken, whether or not it was; "ok"
//   QUIT         "ok", and the daemon exits
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "product/standin/store.hpp"

namespace standin {

enum class DaemonTransport { None, Unix, Tcp };

// QUARN_STANDIN_DAEMON: absent or empty: none; "unix" or "tcp"; anything
// else throws.
DaemonTransport daemon_transport();
DaemonTransport transport_named(const std::string& name);
const char* transport_name(DaemonTransport transport);

// The daemon's Unix socket, relative to the agent's folder, and the file its TCP port is in.
inline constexpr const char* daemon_socket_name = "daemon.sock";
inline fs::path daemon_port_file(const AgentPaths& agent) { return agent.folder / "daemon.port"; }

// Sends one request and returns the whole answer. Connecting is retried
// while nobody listens yet, for up to `patience`; every wait after that is
// bounded (5 s). Throws, naming the failing call, when the daemon cannot be
// reached or answers nothing whole.
std::string ask_daemon(const AgentPaths& agent, DaemonTransport transport, const std::string& request,
                       std::chrono::milliseconds patience = std::chrono::milliseconds(2000));

// The answer's lines.
std::vector<std::string> answer_lines(const std::string& answer);

// A claim through the daemon. `client_side`: the client makes it; racy, in
// two requests (PEEK, then the window, then TAKE of each message seen, kept
// whatever another caller did meanwhile), else in one (TAKE-ALL). Otherwise
// the daemon makes it (CLAIM). The bodies won, oldest first.
std::vector<std::string> claim_through_daemon(const AgentPaths& agent, DaemonTransport transport, bool client_side,
                                              bool racy, const RacyWindow& window);

// The messages not taken yet, as (id, body); nothing taken.
std::vector<std::pair<std::string, std::string>> peek_through_daemon(const AgentPaths& agent,
                                                                     DaemonTransport transport);

}  // namespace standin
