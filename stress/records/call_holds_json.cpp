/*
 * Turns a schedule's holds and a run's recorded calls into JSON text and back. Writing works from
 * the inside out: ref_json and calls_json make the nested values, which the two public writers
 * insert raw as members. Reading fetches members with at(), so a missing one throws instead of
 * leaving a default; only an absent "process" is tolerated. Key names and number types are a
 * contract between each writer and its reader, so both sides must change together.
 */
#include "stress/records/call_holds_json.hpp"

#include <nlohmann/json.hpp>

#include "runner/text/json_object.hpp"

namespace stress {

namespace {

using race_check::CallRef;
using race_check::ObservedCall;

// A replayed hold lasts a minute at most.
constexpr std::int64_t longest_bound_us = 60'000'000;

std::string ref_json(const std::optional<CallRef>& ref) {
    if (!ref) return "null";
    return runner::JsonObject().text("call", ref->identity).integer("occurrence", ref->occurrence).str();
}

// Only an explicit null means no reference: the callers fetch the member with at(), so leaving it
// out is an error. ref_json writes that null, and an empty reference survives the round trip.
std::optional<CallRef> ref_from_json(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return CallRef{value.at("call").get<std::string>(), value.at("occurrence").get<std::uint32_t>()};
}

std::string calls_json(const std::vector<ObservedCall>& calls) {
    std::string text = "[";
    for (const auto& call : calls) {
        // Text longer than the opening bracket already holds a call, so the comma precedes the
        // second call onward and an empty list gives [].
        if (text.size() > 1) text += ",";
        text += runner::JsonObject()
                    .integer("us", call.at.count())
                    .text("call", call.ref.identity)
                    .integer("occurrence", call.ref.occurrence)
                    .text("path", call.path)
                    .text("second_path", call.second_path)
                    .integer("flags", call.flags)
                    .boolean("held", call.held)
                    .text("process", race_check::call_maker_name(call.maker))
                    .str();
    }
    return text + "]";
}

// Records written before calls said which process made them have no "process".
race_check::CallMaker maker_from_json(const nlohmann::json& call) {
    using race_check::CallMaker;
    const auto text = call.contains("process") ? call.at("process").get<std::string>() : std::string();
    // Compares with the same call_maker_name the writer uses, so both share one spelling. An
    // absent or unfamiliar name matches neither and ends as Unknown instead of throwing.
    for (const auto maker : {CallMaker::Command, CallMaker::Started}) {
        if (text == race_check::call_maker_name(maker)) return maker;
    }
    return CallMaker::Unknown;
}

std::vector<ObservedCall> calls_from_json(const nlohmann::json& array) {
    std::vector<ObservedCall> calls;
    for (const auto& item : array) {
        // Items beyond the trace's cap are dropped without being read, so they are not checked
        // either.
        if (calls.size() == race_check::CallTrace::cap) break;
        ObservedCall call;
        call.at = std::chrono::microseconds(item.at("us").get<std::int64_t>());
        call.ref = CallRef{item.at("call").get<std::string>(), item.at("occurrence").get<std::uint32_t>()};
        call.path = item.at("path").get<std::string>();
        call.second_path = item.at("second_path").get<std::string>();
        call.flags = item.at("flags").get<std::uint64_t>();
        call.held = item.at("held").get<bool>();
        call.maker = maker_from_json(item);
        calls.push_back(std::move(call));
    }
    return calls;
}

}  // namespace

std::string call_holds_json(const race_check::CallHolds& holds) {
    return runner::JsonObject()
        .raw("listener", ref_json(holds.listener))
        .raw("hook", ref_json(holds.hook))
        .integer("bound_us", holds.bound.count())
        .str();
}

race_check::CallHolds call_holds_from_json(const nlohmann::json& object) {
    race_check::CallHolds holds;
    holds.listener = ref_from_json(object.at("listener"));
    holds.hook = ref_from_json(object.at("hook"));
    const auto bound = object.at("bound_us").get<std::int64_t>();
    // Both ends are allowed: 0 and 60000000 pass, -1 and 60000001 throw.
    if (bound < 0 || bound > longest_bound_us) throw std::out_of_range("bound_us is not within a minute");
    holds.bound = std::chrono::microseconds(bound);
    return holds;
}

std::string call_trace_json(const race_check::CallTrace& trace) {
    return runner::JsonObject()
        .raw("listener", calls_json(trace.listener))
        .raw("hook", calls_json(trace.hook))
        .boolean("listener_reached", trace.outcome.listener_reached)
        .boolean("hook_reached", trace.outcome.hook_reached)
        .boolean("cut_short", trace.outcome.cut_short)
        .str();
}

// The trace is returned only after every member was read, so a bad one gives an exception and no
// half-filled trace.
race_check::CallTrace call_trace_from_json(const nlohmann::json& object) {
    race_check::CallTrace trace;
    trace.listener = calls_from_json(object.at("listener"));
    trace.hook = calls_from_json(object.at("hook"));
    trace.outcome.listener_reached = object.at("listener_reached").get<bool>();
    trace.outcome.hook_reached = object.at("hook_reached").get<bool>();
    trace.outcome.cut_short = object.at("cut_short").get<bool>();
    return trace;
}

}  // namespace stress
