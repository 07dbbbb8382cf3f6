// --html: the campaign in one self-contained page for a CI artifact. No
// script and nothing fetched: the pictures are SVG documents inside the page
// (data: URIs). It holds the plan and the campaigns, the table, the chart,
// the bound, each first violation with its timeline and replay command, and
// one clean run's timeline beside them for comparison.
#pragma once

#include <string>
#include <string_view>

#include "stress/report/campaign_report.hpp"

namespace stress {

// `html_folder`: the folder the page is written in; a kept folder inside it
// is shown relative to it (so it holds inside a CI artifact), any other absolute.
std::string html_report(const CampaignReport& report, const std::string& html_folder = "");

// The bytes in base64 (RFC 4648, with padding).
std::string base64(std::string_view bytes);

}  // namespace stress
