// The agent's daemon, for the stand-in's daemon shapes: started by the
// listener (`quarn-standin daemon AGENT`), it owns the agent's messages in
// memory (a MessageTable) and serves the requests of daemon_link.hpp, one
// connection each on a thread of its own, until the listener asks it to
// quit. It never outlives the check that runs the product: the check ends it
// with the listener's part of the run.
#pragma once

#include "product/standin/daemon_link.hpp"
#include "product/standin/fault.hpp"
#include "product/standin/store.hpp"

namespace standin {

// Listens (a Unix socket in the agent's folder, or loopback TCP with the port
// written to its port file), then serves until QUIT; returns the exit status.
// The claim it makes for CLAIM is racy under the racy fault, with the racy
// window (nothing by default) between its check and its mark.
int serve_daemon(const AgentPaths& agent, DaemonTransport transport, Fault fault);

}  // namespace standin
