/*
 * Turns a watched call into an observed one in observe, and stores it only when keep is called.
 * The two steps are separate, so a call counts towards its occurrence whether or not it is kept.
 */
#include "stress/pacing/call_recorder.hpp"

namespace stress {

using race_check::Claimant;

race_check::ObservedCall CallRecorder::observe(Claimant claimant, const platform::WatchedCall& call,
                                               std::chrono::microseconds at) {
    race_check::ObservedCall observed;
    observed.at = at;
    observed.ref.identity = race_check::call_identity(call, names_);
    auto& seen = claimant == Claimant::Listener ? listener_seen_ : hook_seen_;
    // Counted from 1 for each claimant: the listener's second call with one identity gets 2, while
    // hook-check's first still gets 1.
    observed.ref.occurrence = ++seen[observed.ref.identity];
    observed.path = call.peer.empty() ? relative(call.path) : call.peer;
    observed.second_path = relative(call.second_path);
    observed.flags = call.flags;
    observed.maker = call.by_started_process ? race_check::CallMaker::Started : race_check::CallMaker::Command;
    return observed;
}

void CallRecorder::keep(Claimant claimant, const race_check::ObservedCall& call) {
    auto& kept = calls(claimant);
    if (kept.size() < race_check::CallTrace::cap) kept.push_back(call);
}

std::string CallRecorder::relative(const std::string& path) const {
    auto inside = race_check::inside_root(path, names_.root);
    // The root itself would give an empty path, so it stays absolute.
    return inside && !inside->empty() ? *inside : path;
}

}  // namespace stress
