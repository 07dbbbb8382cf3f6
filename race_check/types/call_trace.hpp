// The claimants' file-system calls as a run sees them, and the holds a
// schedule places at them. A call is named by what it is (the call and its
// paths inside the sandbox, with the run's own names masked) and by how many
// calls of that name came before it in the same claimant's run, so that a
// schedule names the same call in the next run, where the agent, the
// message and the sandbox are new.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/call_watch/call_watch.hpp"
#include "race_check/types/product_command.hpp"

namespace race_check {

// One call of a claimant, as a schedule names it.
struct CallRef {
    std::string identity;          // call_identity's text
    std::uint32_t occurrence = 1;  // 1: the first call of this identity in the claimant's run
    // The listener held before any call of its claim.
    static CallRef before_any() { return {{}, 0}; }
    bool operator==(const CallRef&) const = default;
};

// A schedule's holds at calls. The listener is held still while send puts
// the message in and let go at send's exit; from then on its calls count.
// - listener: held at the entry of that call until hook-check has exited
//   (hook-check starts once the listener is held there); occurrence 0: held
//   still from the message's landing, before any call, until hook-check has
//   exited or has come to its own held call;
// - hook: hook-check held at the entry of that call while the listener,
//   let go, runs its claim to its end (its line with the body);
// - neither: the listener runs its claim to the end before hook-check
//   starts (a run that records both claims' calls).
// No hold lasts longer than `bound`: past it the held claimant goes on and
// the run is judged as usual.
struct CallHolds {
    std::optional<CallRef> listener;
    std::optional<CallRef> hook;
    std::chrono::microseconds bound{0};
    bool operator==(const CallHolds&) const = default;
};

// The kinds of run a CallHolds makes, told apart once here.
// Nothing held at a call: the listener claims first, its claim's calls recorded.
struct ListenerFirstRecording {
    bool operator==(const ListenerFirstRecording&) const = default;
};
// The listener held still from the message's landing: hook-check claims
// first, its calls recorded.
struct HookFirstRecording {
    bool operator==(const HookFirstRecording&) const = default;
};
// The listener held at the entry of its call.
struct ListenerHeldAt {
    CallRef call;
    bool operator==(const ListenerHeldAt&) const = default;
};
// The listener held still, hook-check held at the entry of its call.
struct HookHeldAt {
    CallRef call;
    bool operator==(const HookHeldAt&) const = default;
};
// The listener held at its call, then hook-check at its own.
struct BothHeldAt {
    CallRef listener;
    CallRef hook;
    bool operator==(const BothHeldAt&) const = default;
};
using CallHoldRun = std::variant<ListenerFirstRecording, HookFirstRecording, ListenerHeldAt, HookHeldAt, BothHeldAt>;

// The kind of run `holds` makes; a hook-check hold with no listener hold
// holds the listener still as well.
CallHoldRun call_hold_run(const CallHolds& holds);

// Whether the run holds a claimant at a call (not one that records the claims' calls).
bool holds_at_a_call(const CallHoldRun& run);

// What the paths of a run are masked with.
struct RunNames {
    std::string root;  // the sandbox home
    std::string agent;
    std::string session_id;
    std::string body;
};

// `path` relative to `root` when it lies inside it ("" for the root itself);
// nothing for a path outside it, or when there is no root.
std::optional<std::string> inside_root(std::string_view path, std::string_view root);

// A path inside the root, relative to it, with the run's names masked:
// "<agent>", "<session>", "<body>", and each run of three or more digits (or
// of eight or more hexadecimal digits holding a digit) as "#". A path
// outside the root is kept whole.
std::string masked_path(std::string_view path, const RunNames& names);

// "renameat2 .dorv/quarnhold/<agent>/inbox/#-#-0.msg -> .dorv/quarnhold/<agent>/claimed/#-#-0.msg.listener";
// a lock is named with its command, and a record lock with its type and
// range ("fcntl F_SETLK F_WRLCK 120+1 ...", "flock LOCK_EX|LOCK_NB ...");
// a call on a socket by the socket's path or its loopback peer, the port
// masked ("connect .dorv/quarnhold/<agent>/sock", "sendto 127.0.0.1:#").
std::string call_identity(const platform::WatchedCall& call, const RunNames& names);

// Which process made a call: the claimant's command's own, or one it
// started (a daemon, a helper); unknown in records written before calls said so.
enum class CallMaker { Unknown, Command, Started };

// "command", "started", "unknown".
std::string_view call_maker_name(CallMaker maker);

// A watched call a claimant made in a run.
struct ObservedCall {
    std::chrono::microseconds at{0};  // since the run started
    CallRef ref;
    std::string path;         // relative to the sandbox home, unmasked; a loopback socket's peer address
    std::string second_path;  // likewise; empty when the call has none
    std::uint64_t flags = 0;
    bool held = false;  // the schedule held the claimant at this call's entry
    CallMaker maker = CallMaker::Unknown;
    bool operator==(const ObservedCall&) const = default;
};

// Whether the call may mark the message taken: a write-class call on a path
// or a descriptor in the sandbox (an open for writing, a rename, a link, an
// unlink, a write, ...), a send on a watched socket, a bind of a path, or a
// lock that excludes (a write lock, an exclusive flock). Never an unlock, a
// read lock or a test for a lock. A claim's window closes with one of them.
bool may_mark(const ObservedCall& call);

// Whether a claim's calls show where its mark is made, so that a hold at a
// call can come between the claim's check and its mark: a call that may mark
// other than a send, or two requests at least (sends by the claimant, not
// by a process it started: a daemon's sends are its replies). A claim made in
// one request is carried out in the process that serves it, where no hold at
// a call of ours can split its check from its mark.
bool claim_seen(const std::vector<ObservedCall>& claim);

// How a run's holds at calls went.
struct CallHoldOutcome {
    bool listener_reached = false;  // the listener came to its held call
    bool hook_reached = false;      // hook-check came to its held call
    bool cut_short = false;         // a hold was ended by its bound, not by the other claimant
    bool operator==(const CallHoldOutcome&) const = default;
};

// Both claimants' watched calls in a run: the listener's from its release
// at send's exit, hook-check's from its start; each list keeps at most
// `cap` calls.
struct CallTrace {
    static constexpr std::size_t cap = 1024;
    std::vector<ObservedCall> listener;
    std::vector<ObservedCall> hook;
    CallHoldOutcome outcome;
    bool operator==(const CallTrace&) const = default;
};

}  // namespace race_check
