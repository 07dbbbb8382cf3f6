// The runs of the HTML report: the table as an HTML table (counts
// right-aligned, a long held call wrapping inside its cell), what the counts
// mean, and the chart with its keys listed beside it.
#pragma once

#include <string>
#include <string_view>

#include "stress/report/summary.hpp"

namespace stress {

// The text escaped for HTML, each `quoted` part set as code: "listener before
// <code>rename ...</code>".
std::string html_text(std::string_view text);

// <h2>Runs</h2>, the table, the notes under it, and the chart.
std::string html_runs(const Summary& summary);

// The chart as an <img> of its SVG document inside the page (a data: URI),
// described by `description`.
std::string html_picture(const std::string& svg, std::string_view description);

}  // namespace stress
