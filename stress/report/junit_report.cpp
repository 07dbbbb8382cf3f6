/*
 * Turns a campaign's summary into a JUnit document with one suite. The exit status and the tally
 * decide between passed, failed and skipped, and that choice sets both the suite's counters and
 * whether a test case is written. The verdict sentence is built once and used for the failure
 * message and the first line of the output.
 */
#include "stress/report/junit_report.hpp"

#include "runner/text/decimal.hpp"
#include "runner/text/xml_escape.hpp"
#include "stress/report/final_table.hpp"
#include "stress/report/replay_text.hpp"

namespace stress {

namespace {

// Starts with a space, so attributes can be joined straight after a tag name or each other.
std::string attribute(std::string_view key, std::string_view value) {
    std::string out = " " + std::string(key) + "=\"";
    runner::append_xml_attribute(out, value);
    return out + "\"";
}

// The verdict line and, after it, each first violation with its replay command.
std::string case_output(const CampaignReport& report, const std::string& verdict) {
    std::string text = verdict + "\n";
    for (const auto& run : report.first_violations) {
        text += violation_text(run) + "\n  replay: " + replay_command(run) + "\n";
    }
    return text;
}

}  // namespace

std::string junit_report(const CampaignReport& report, std::chrono::nanoseconds elapsed) {
    const Summary& summary = report.summary;
    const ClassCounts totals = summary.tally.totals();
    const int status = exit_status_of(summary);
    const bool failed = status == exit_violation;
    // A tally without runs is skipped whatever the exit status says, so an empty campaign cannot
    // show up as a passed test.
    const bool skipped = status == exit_no_verdict || totals.total() == 0;
    const std::string verdict = table_bound_sentence(summary_rows(summary), summary.end.runs_to_first_violation);
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    out += "\n<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
           std::string(failed ? "1" : "0") + "\" tests=\"1\" skipped=\"" + (skipped ? "1" : "0") + "\" >\n";
    if (!skipped) {
        out += "<testcase" + attribute("classname", junit_class_name) + attribute("name", junit_case_name) +
               " time=\"" + runner::seconds_decimal(elapsed) + "\">";
        if (failed) out += "<failure" + attribute("message", verdict) + " type=\"assert\"/>";
        // The output holds free text such as labels and commands, so it goes through cdata_text
        // and not in as bare markup.
        out += "<system-out>" + runner::cdata_text(case_output(report, verdict)) + "</system-out></testcase>\n";
    }
    return out + "<system-out/><system-err/></testsuite></testsuites>\n";
}

}  // namespace stress
