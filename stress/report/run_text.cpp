#include "stress/report/run_text.hpp"

#include <cstdint>
#include <variant>

namespace stress {

namespace {

// "+1.234 ms", "-0.050 ms": microseconds as milliseconds with three decimals.
std::string milliseconds_text(std::chrono::microseconds time, bool sign) {
    const std::int64_t count = time.count();
    // Negating as unsigned stays defined even for the lowest count, where -count would overflow.
    const std::uint64_t magnitude = count < 0 ? 0 - static_cast<std::uint64_t>(count) : count;
    std::string fraction = std::to_string(magnitude % 1000);
    // The remainder has one to three digits and needs its leading zeros: 1050 leaves "50", padded
    // to "050", for "1.050 ms".
    fraction.insert(0, 3 - fraction.size(), '0');
    // The sign is taken from the count because the whole part can be 0, as in "-0.050 ms".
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

namespace {

// "1.150 ms before hook-check's start", "hook-check's start", "0.800 ms after hook-check's start".
std::string against_hook_start(std::chrono::microseconds release) {
    if (release.count() == 0) return "hook-check's start";
    const auto magnitude = release.count() < 0 ? -release : release;
    return milliseconds_text(magnitude, false) + (release.count() < 0 ? " before" : " after") + " hook-check's start";
}

// The listener is held from just before send starts; it is let go at its
// release and runs for good, or for its slice and is held again until
// hook-check has exited.
std::string listener_hold_text(const race_check::TimedHold& hold) {
    if (hold.slice.count() == 0)
        return "listener held from send's start until " + against_hook_start(hold.release_after_hook);
    return "listener held from send's start, let run " + milliseconds_text(hold.slice, false) + " from " +
           against_hook_start(hold.release_after_hook) + ", then held until hook-check's exit";
}

}  // namespace

std::string schedule_text(const race_check::PacingPlan& schedule) {
    if (schedule.call_holds) return call_holds_text(*schedule.call_holds);
    std::string text = "hook " + milliseconds_text(schedule.hook_after_send, true);
    if (const auto& hold = schedule.listener_hold) text += ", " + listener_hold_text(*hold);
    return text;
}

std::string timing_text(const RunRecord& record) { return schedule_text(record.schedule.pacing); }

std::string run_number(std::uint64_t index) { return "run #" + std::to_string(index + 1); }

std::string class_words(RunClass run_class) {
    std::string words(class_name(run_class));
    for (char& c : words) c = c == '_' ? ' ' : c;
    // This kind is spelled out because replacing underscores with spaces cannot produce its
    // hyphen.
    return run_class == RunClass::ViaHookCheck ? "via hook-check" : words;
}

std::string run_title(const RunRecord& record) {
    return run_number(record.index) + ": " + class_words(record.run_class) + ", " + timing_text(record);
}

}  // namespace stress
