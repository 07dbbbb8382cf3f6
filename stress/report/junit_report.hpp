// --junit: the campaign's verdict as a JUnit XML document, the same form the
// check's own JUnit report has (tests/junit.xsd), so a CI job shows a stress
// campaign beside its checks. One test suite with one test case, named after
// the registered check: passed when no run broke exactly-once, failed when
// one did (the message is the verdict line; the output lists the first
// violations and their replay commands), and counted as skipped, without a
// test case, when no run was judged (as the check's report does for a check
// that did not run).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "stress/report/campaign_report.hpp"

namespace stress {

// The test case's names: the registered check's, and the program's.
inline constexpr std::string_view junit_case_name = "stream_and_hook_check_deliver_exactly_once";
inline constexpr std::string_view junit_class_name = "stream_hook_race_stress";

// The document; `elapsed`: the campaign's time (0 for a merge).
std::string junit_report(const CampaignReport& report, std::chrono::nanoseconds elapsed);

}  // namespace stress
