/*
 * Draws a campaign's tally as a stacked bar chart, one bar per gap bucket, and returns it as an
 * SVG string. The tallest bucket is found first and rounded up to give the run axis its top, and
 * bars and tick labels are scaled by that same value. The series table ties the parts together: it
 * decides which classes are counted, how they are stacked and what the legend says.
 */
#include "stress/svg_chart.hpp"

#include <array>

#include "runner/text/decimal.hpp"
#include "runner/text/xml_escape.hpp"
#include "stress/binomial_bound.hpp"

namespace stress {

namespace {

constexpr double width = 720, height = 420;
constexpr double left = 70, right = 170, top = 40, bottom = 60;  // margins around the plot
// The plot is 720 - 70 - 170 = 480 wide and 420 - 40 - 60 = 320 high; the wide right margin holds
// the legend.
constexpr double plot_width = width - left - right, plot_height = height - top - bottom;

struct Series {
    RunClass run_class;
    const char* label;
    const char* colour;
};
// The order is the stacking order from the bottom of a bar upwards, and the legend lists it from
// the top down.
constexpr std::array<Series, 4> series{{{RunClass::ViaStream, "via stream", "#4e79a7"},
                                        {RunClass::ViaHookCheck, "via hook-check", "#59a14f"},
                                        {RunClass::Duplicate, "duplicate", "#e15759"},
                                        {RunClass::Lost, "lost", "#f28e2b"}}};

std::string number(double value) { return runner::plain_decimal(value); }

// <text> with the given position and anchor; the content escaped.
std::string text_element(double x, double y, std::string_view anchor, std::string_view content,
                         std::string_view extra = {}) {
    std::string out = "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + std::string(anchor) +
                      "\"" + std::string(extra) + ">";
    // The content is escaped, but extra goes in as it is, so callers must pass ready attribute
    // text with a leading space.
    runner::append_xml_attribute(out, content);
    return out + "</text>\n";
}

std::string rect(double x, double y, double w, double h, std::string_view colour) {
    return "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) + "\" height=\"" + number(h) +
           "\" fill=\"" + std::string(colour) + "\"/>\n";
}

// A round top for the run axis: 1, 2 or 5 times a power of ten, at least `most`.
std::uint64_t axis_top(std::uint64_t most) {
    // Tries 1, 2, 5, 10, 20, 50 and so on and returns the first that is large enough: 37 gives 50,
    // and 50 stays 50.
    for (std::uint64_t scale = 1;; scale *= 10) {
        for (const std::uint64_t step : {1, 2, 5}) {
            if (step * scale >= most) return step * scale;
        }
    }
}

// Adds only the classes that are drawn, so the axis top fits the height of the stack and runs of
// other classes do not stretch it.
std::uint64_t charted(const ClassCounts& counts) {
    std::uint64_t sum = 0;
    for (const auto& s : series) sum += counts[s.run_class];
    return sum;
}

}  // namespace

std::string svg_chart(const GapTally& tally) {
    // Starting at 1 keeps the axis top at 1 or more, so an empty tally does not lead to a division
    // by zero in the bar heights.
    std::uint64_t most = 1;
    for (const auto& bucket : tally.buckets()) most = std::max(most, charted(bucket.counts));
    const double top_runs = static_cast<double>(axis_top(most));
    // The buckets share the width equally, whatever their ranges: ten of them get 48 units each.
    const double slot = plot_width / static_cast<double>(tally.buckets().size());

    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
        "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    const ClassCounts totals = tally.totals();
    svg += "<title>exactly-once by gap between send and hook-check</title>\n";
    svg += rect(0, 0, width, height, "#ffffff");
    // The sentence is based on the runs that are left once those counted as other are taken away.
    svg += text_element(width / 2, 22, "middle",
                        "Runs by gap: " + bound_sentence(totals.violations(), totals.total() - totals.other()),
                        " font-size=\"14\"");

    // The run axis with three ticks, and the gap axis.
    for (const double share : {0.0, 0.5, 1.0}) {
        // SVG's y grows downwards, so the share is turned around: 0 lies at 360, one half at 200
        // and 1 at 40.
        const double y = top + plot_height * (1 - share);
        svg += "<line x1=\"" + number(left - 5) + "\" y1=\"" + number(y) + "\" x2=\"" + number(left + plot_width) +
               "\" y2=\"" + number(y) + "\" stroke=\"#cccccc\"/>\n";
        svg += text_element(left - 8, y + 4, "end", number(top_runs * share));
    }
    svg += "<line x1=\"" + number(left) + "\" y1=\"" + number(top) + "\" x2=\"" + number(left) + "\" y2=\"" +
           number(top + plot_height) + "\" stroke=\"#000000\"/>\n";
    svg += text_element(18, top + plot_height / 2, "middle", "runs",
                        " transform=\"rotate(-90 18 " + number(top + plot_height / 2) + ")\"");
    svg += text_element(left + plot_width / 2, height - 15, "middle", "gap between send and hook-check (ms)");

    for (std::size_t k = 0; k < tally.buckets().size(); ++k) {
        const auto& bucket = tally.buckets()[k];
        // A bar takes 70 percent of its slot with 15 percent free on either side, so its label is
        // centred 0.35 of a slot from its left edge.
        const double x = left + slot * static_cast<double>(k) + slot * 0.15;
        double y = top + plot_height;
        for (const auto& s : series) {
            // With an axis top of 50, ten runs give 320 * 10 / 50 = 64 units. Moving y up before
            // drawing sets each piece on the one below it.
            const double h = plot_height * static_cast<double>(bucket.counts[s.run_class]) / top_runs;
            if (h <= 0) continue;
            y -= h;
            svg += rect(x, y, slot * 0.7, h, s.colour);
        }
        svg += text_element(x + slot * 0.35, top + plot_height + 18, "middle", bucket_label(bucket));
    }

    // The legend starts at x = 720 - 170 + 20 = 570, to the right of the plot, with 20 units to a
    // row.
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double y = top + 20 * static_cast<double>(i);
        svg += rect(width - right + 20, y, 12, 12, series[i].colour);
        svg += text_element(width - right + 38, y + 11, "start", series[i].label);
    }
    return svg + "</svg>\n";
}

}  // namespace stress
