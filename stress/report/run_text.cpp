#include "stress/report/run_text.hpp"

#include <cstdint>
#include <variant>

namespace stress {

namespace {

// "+1.234 ms", "-0.050 ms": microseconds as milliseconds with three decimals.
std::string milliseconds_text(std::chrono::microseconds time, bool sign) {
    const std::int64_t count = time.count();
    const std::uint64_t magnitude = count < 0 ? 0 - static_cast<std::uint64_t>(count) : count;
    std::string fraction = std::to_string(magnitude % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    const std::string prefix = count < 0 ? "-" : (sign ? "+" : "");
    return prefix + std::to_string(magnitude / 1000) + "." + fraction + " ms";
}

// "listener held before `X`", "hook-check held before `Y`", both, or which
// claimant runs first in a run that records the claims' calls.
std::string call_holds_text(const race_check::CallHolds& holds) {
    const auto run = race_check::call_hold_run(holds);
    if (std::holds_alternative<race_check::ListenerFirstRecording>(run)) {
        return "the listener claims first (recording its calls)";
    }
    if (std::holds_alternative<race_check::HookFirstRecording>(run)) {
        return "hook-check claims first (recording its calls)";
    }
    if (const auto* held = std::get_if<race_check::ListenerHeldAt>(&run)) {
        return "listener held before " + call_ref_text(held->call);
    }
    if (const auto* held = std::get_if<race_check::HookHeldAt>(&run)) {
        return "hook-check held before " + call_ref_text(held->call);
    }
    const auto& both = std::get<race_check::BothHeldAt>(run);
    return "listener held before " + call_ref_text(both.listener) + ", then hook-check before " +
           call_ref_text(both.hook);
}

}  // namespace

std::string call_ref_text(const race_check::CallRef& call) {
    std::string text = "`" + call.identity + "`";
    if (call.occurrence > 1) text += " (#" + std::to_string(call.occurrence) + ")";
    return text;
}

std::string schedule_text(const race_check::PacingPlan& schedule) {
    if (schedule.call_holds) return call_holds_text(*schedule.call_holds);
    std::string text = "hook " + milliseconds_text(schedule.hook_after_send, true);
    if (const auto& hold = schedule.listener_hold) {
        text += ", listener held to " + milliseconds_text(hold->release_after_hook, true);
        if (hold->slice.count() > 0) text += " for a " + milliseconds_text(hold->slice, false) + " slice";
    }
    return text;
}

std::string timing_text(const RunRecord& record) { return schedule_text(record.schedule.pacing); }

std::string run_number(std::uint64_t index) { return "run #" + std::to_string(index + 1); }

std::string class_words(RunClass run_class) {
    std::string words(class_name(run_class));
    for (char& c : words) c = c == '_' ? ' ' : c;
    return run_class == RunClass::ViaHookCheck ? "via hook-check" : words;
}

std::string run_title(const RunRecord& record) {
    return run_number(record.index) + ": " + class_words(record.run_class) + ", " + timing_text(record);
}

}  // namespace stress
