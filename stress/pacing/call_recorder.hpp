// Records the claimants' watched calls as a call-hold run sees them: each
// call named as a schedule names it (its identity with the run's names
// masked, and its occurrence), its paths relative to the sandbox, at most
// CallTrace::cap calls a claimant.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "platform/call_watch/call_watch.hpp"
#include "race_check/types/call_trace.hpp"

namespace stress {

class CallRecorder {
public:
    // The run's names; the root alone until the session is known.
    void set_names(const race_check::RunNames& names) { names_ = names; }
    const race_check::RunNames& names() const { return names_; }

    // The call as the run saw it, `at` from the run's start; not kept yet.
    race_check::ObservedCall observe(race_check::Claimant claimant, const platform::WatchedCall& call,
                                     std::chrono::microseconds at);
    // Keeps the call in its claimant's list, while the list has room.
    void keep(race_check::Claimant claimant, const race_check::ObservedCall& call);

    std::vector<race_check::ObservedCall>& calls(race_check::Claimant claimant) {
        return claimant == race_check::Claimant::Listener ? trace_.listener : trace_.hook;
    }
    race_check::CallTrace& trace() { return trace_; }

private:
    std::string relative(const std::string& path) const;

    race_check::RunNames names_;
    std::map<std::string, std::uint32_t> listener_seen_, hook_seen_;
    race_check::CallTrace trace_;
};

}  // namespace stress
