/*
 * Finds, for each claimant, the first call it was held at and what the other claimant did until it
 * moved on, then words this as a sentence. window_in does the search on two call lists,
 * held_windows runs it once with each claimant as the held one, and race_window_text joins the
 * resulting texts. The order of calls in the trace matters, as neighbours in a list are taken as
 * successive calls.
 */
#include "stress/report/race_window.hpp"

#include "stress/report/run_text.hpp"

namespace stress {

namespace {

using race_check::Claimant;
using race_check::ObservedCall;

std::string quoted(const ObservedCall& call) { return call_ref_text(call.ref); }

// "the listener", "hook-check".
std::string subject(Claimant claimant) {
    return claimant == Claimant::Listener ? "the listener" : std::string(race_check::claimant_name(claimant));
}

// The window of the claimant whose calls are `own`, held at one of them.
std::optional<HeldWindow> window_in(Claimant claimant, const std::vector<ObservedCall>& own,
                                    const std::vector<ObservedCall>& other) {
    for (std::size_t i = 0; i < own.size(); ++i) {
        // Only the first held call counts, so a claimant has at most one window.
        if (!own[i].held) continue;
        HeldWindow window{claimant, std::nullopt, own[i], {}};
        // A claimant held at its very first call has no previous one, and the wording below
        // changes accordingly.
        if (i > 0) window.previous = own[i - 1];
        // It waited from the held call's entry until its next call (or for good).
        const auto until = i + 1 < own.size() ? own[i + 1].at : std::chrono::microseconds::max();
        // Both ends are included: held at 1000 µs with its next call at 5000 µs, the other's calls
        // at 1000 and at 5000 both belong to the window. After a last call there is no upper
        // limit.
        for (const auto& call : other) {
            if (call.at >= own[i].at && call.at <= until) window.between.push_back(call);
        }
        return window;
    }
    return std::nullopt;
}

std::string window_text(const HeldWindow& window, RunClass run_class, bool name_held_call) {
    const auto other = subject(window.held == Claimant::Listener ? Claimant::HookCheck : Claimant::Listener);
    std::string text;
    if (name_held_call) {
        text = subject(window.held) + (window.previous ? " made " + quoted(*window.previous) + " and was held before "
                                                       : " was held before its first call ");
        text += quoted(window.at);
    } else {
        text = subject(window.held) + (window.previous ? " made " + quoted(*window.previous) + " just before"
                                                       : " made no watched call before");
    }
    text += "; " + other;
    // Returning here also keeps back() below from being called on an empty list.
    if (window.between.empty()) return text + " made no watched call meanwhile";
    const auto count = window.between.size();
    text += " made " + std::to_string(count) + (count == 1 ? " call" : " calls") + " meanwhile, up to " +
            quoted(window.between.back());
    // The claim is called not atomic only if the run broke exactly-once and there is a previous
    // call, since the statement names a pair of calls.
    if (is_violation(run_class) && window.previous) {
        text += ": " + subject(window.held) + "'s claim is not atomic between these two calls";
    }
    return text;
}

}  // namespace

std::vector<HeldWindow> held_windows(const race_check::CallTrace& trace) {
    std::vector<HeldWindow> windows;
    // The listener comes first whichever was held earlier, so "; then " in the joined text does
    // not tell the order in time.
    if (auto window = window_in(Claimant::Listener, trace.listener, trace.hook)) windows.push_back(std::move(*window));
    if (auto window = window_in(Claimant::HookCheck, trace.hook, trace.listener)) windows.push_back(std::move(*window));
    return windows;
}

std::optional<std::string> race_window_text(const race_check::CallTrace& trace, RunClass run_class,
                                            bool name_held_calls) {
    const auto windows = held_windows(trace);
    // No window means no text at all, which lets a caller leave out the whole paragraph.
    if (windows.empty()) return std::nullopt;
    std::string text;
    for (const auto& window : windows) {
        text += (text.empty() ? "" : "; then ") + window_text(window, run_class, name_held_calls);
    }
    return text;
}

}  // namespace stress
