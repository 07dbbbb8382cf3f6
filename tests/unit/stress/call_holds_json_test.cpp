// A run's traced calls in JSON and back, older records among them.
#include "stress/records/call_holds_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace stress {
namespace {

// A trace with calls from both claimants is written to JSON, parsed and read back, with each
// call's maker stored as its "process" member. The same JSON with that member removed from one
// call then plays the older record.
TEST(CallTraceJson, EachCallSaysWhichProcessMadeItAndOlderRecordsStayReadable) {
    race_check::CallTrace trace;
    const auto call = [](std::string identity, race_check::CallMaker maker) {
        race_check::ObservedCall observed;
        observed.at = std::chrono::microseconds(1200);
        observed.ref = {std::move(identity), 1};
        observed.path = "127.0.0.1:41000";
        observed.maker = maker;
        return observed;
    };
    trace.listener = {call("accept4 .dorv/quarnhold/<agent>/sock", race_check::CallMaker::Started),
                      call("connect .dorv/quarnhold/<agent>/sock", race_check::CallMaker::Command)};
    trace.hook = {call("sendto 127.0.0.1:#", race_check::CallMaker::Command)};
    auto written = nlohmann::json::parse(call_trace_json(trace));
    EXPECT_EQ(written["listener"][0]["process"], "started");
    EXPECT_EQ(written["hook"][0]["process"], "command");
    // Comparing whole traces also covers the time, identity, occurrence and path, which the two
    // checks above don't look at.
    EXPECT_EQ(call_trace_from_json(written), trace);

    written["listener"][1].erase("process");
    const auto older = call_trace_from_json(written);
    EXPECT_EQ(older.listener[1].maker, race_check::CallMaker::Unknown);
    // Writing the older trace again spells the gap out as "unknown" instead of leaving the member
    // out or guessing a process.
    EXPECT_EQ(nlohmann::json::parse(call_trace_json(older))["listener"][1]["process"], "unknown");
}

}  // namespace
}  // namespace stress
