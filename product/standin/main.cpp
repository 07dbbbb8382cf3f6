// quarn-standin: a small, correct product that keeps the contract the check
// relies on, so the check can run on any machine. Each message is claimed by
// an atomic rename out of the agent's inbox, so it surfaces exactly once,
// however the race between the listener and hook-check falls.
//
// QUARN_STANDIN_FAULT selects one misbehaviour, for our own tests (fault.hpp).
//
// Knobs that make the stand-in play other products, for tests and benchmarks
// (whole numbers; absent or empty: the default):
//   QUARN_STANDIN_RACY_PAUSE_US  the racy window as a pause, in microseconds
//                                (default 15000, or 0 when a busy window is set)
//   QUARN_STANDIN_RACY_BUSY_US   the racy window as busy work, in microseconds (default 0)
//   QUARN_STANDIN_START_DELAY_MS the listener and hook-check wait this long before
//                                anything else, as a product that starts slowly (default 0)
//   QUARN_STANDIN_SEND_DELAY_MS  send waits this long before it puts the message in (default 0)
//   QUARN_STANDIN_PULSE_MS       the listener's pulse, in place of its command line's
//   QUARN_STANDIN_CLAIM_DELAY_MS the listener waits this long between seeing a message
//                                and claiming it, as a slow claimant whom hook-check's
//                                claim comes to meet (default 0)
// Knobs that change the shape of a claim (1: on; absent, empty or 0: off):
//   QUARN_STANDIN_PRINT_FIRST    with the racy fault, a claimant prints the body before
//                                it marks the message taken (print, the window, rename)
//   QUARN_STANDIN_CLAIM_THREAD   the listener makes each pulse's claim, and prints what
//                                it won, on a thread started for that claim, which it
//                                joins before the pulse goes on
//   QUARN_STANDIN_CLAIM_LOCK     the listener and hook-check each make their claim holding
//                                an exclusive lock on <agent>/claim.lock, let go after the
//                                claim; with the racy fault the whole check, window and
//                                mark are inside it, so the claim is correct
//   QUARN_STANDIN_LOCK_OUTSIDE   with CLAIM_LOCK and the racy fault, the lock covers only
//                                the check (reading the message) and is let go before the
//                                window and the mark: the race lies outside the lock
//
// Knobs that make the stand-in a product with a daemon (daemon.hpp, daemon_link.hpp):
//   QUARN_STANDIN_DAEMON         unix or tcp: the listener starts a daemon (POSIX: a
//                                double fork, reparented to the nearest subreaper; Windows:
//                                a detached process) that owns the agent's messages in
//                                memory; send, hook-check and the listener's polls go to it
//                                over a Unix socket <agent>/daemon.sock (reached from inside
//                                the agent's folder) or loopback TCP (port in
//                                <agent>/daemon.port; the form that runs on Windows). The
//                                listener tells it to quit when stopped.
//   QUARN_STANDIN_DAEMON_CLAIM   daemon (the default): the daemon makes the claim, in one
//                                request, under its lock; with the racy fault it checks and
//                                then marks as separate steps, nothing between them.
//                                client: the client makes it: with the racy fault in two
//                                requests (peek, then an unconditional take of each message
//                                seen); otherwise in one atomic take-all request.
// With a daemon, the racy window (QUARN_STANDIN_RACY_PAUSE_US, _BUSY_US) lies between the
// check and the mark of the racy claims and is nothing by default; the claim-shape knobs
// above (PRINT_FIRST, CLAIM_THREAD, CLAIM_LOCK, LOCK_OUTSIDE) do not apply.
//
// A racy window of nothing (QUARN_STANDIN_RACY_PAUSE_US=0 and no busy window)
// makes no call between the check and the mark, not even a sleep of nothing.
#include <chrono>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.hpp"
#include "product/contract.hpp"
#include "product/standin/command_support.hpp"
#include "product/standin/commands.hpp"
#include "product/standin/daemon.hpp"
#include "product/standin/daemon_link.hpp"
#include "product/standin/fault.hpp"
#include "product/standin/store.hpp"

namespace {

int usage() {
    std::cerr << "usage: quarn-standin poll AGENT listen --setup --pulse-interval MS | send AGENT SENDER |"
                 " hook-check | stop AGENT\n";
    return 2;
}

int run(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const standin::Fault fault = standin::fault_from_environment();
    if (args.size() == 6 && args[0] == product::poll_command && args[2] == product::listen_word &&
        args[3] == "--setup" && args[4] == "--pulse-interval") {
        return standin::run_listen(argv[0], args[1], std::chrono::milliseconds(std::stoul(args[5])), fault);
    }
    if (args.size() == 3 && args[0] == product::send_command) return standin::run_send(argv[0], args[1], fault);
    if (args.size() == 1 && args[0] == product::hook_check_command) return standin::run_hook_check(fault);
    if (args.size() == 2 && args[0] == product::stop_command) return standin::run_stop(args[1], fault);
    if (args.size() == 2 && args[0] == "daemon") {
        return standin::serve_daemon(standin::agent_paths(standin::require_agents_root(), args[1]),
                                     standin::daemon_transport(), fault);
    }
    if (args.size() == 1 && args[0] == "linger") {
        std::this_thread::sleep_for(std::chrono::seconds(300));
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    // The same bytes on every OS: no CR added before a line feed on Windows.
    platform::set_binary_standard_streams();
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "quarn-standin: " << error.what() << "\n";
        return 1;
    }
}
