/*
 * Turns table rows into a stacked bar chart, building the SVG as one growing string. A gap tally
 * is first converted to rows, so both overloads of svg_chart draw through the same code. The scale
 * and the slot width are worked out before anything is drawn, and the bars, grid lines and labels
 * all depend on them. SVG paints in document order, so the background comes first and the bars
 * cover the grid lines. For held calls chart_keys supplies short labels, which are matched to the
 * rows by index.
 */
#include "stress/report/svg_chart.hpp"

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "stress/report/binomial_bound.hpp"
#include "stress/report/final_table.hpp"
#include "stress/report/svg_parts.hpp"
#include "stress/report/violation_block.hpp"

namespace stress {

namespace {

// The chart's measures, in a namespace of their own: the timeline picture
// (timeline_svg.cpp) names its measures alike, and a unity build puts both
// files in one translation unit.
namespace chart_layout {
// With these margins the plot is 480 wide (720 - 70 - 170) and 320 high (440 - 60 - 60). The wide
// right margin is where the legend goes.
constexpr double width = 720, height = 440;
constexpr double left = 70, right = 170, top = 60, bottom = 60;  // margins around the plot
constexpr double plot_width = width - left - right, plot_height = height - top - bottom;
}  // namespace chart_layout

struct Series {
    std::optional<RunClass> run_class;  // none: the other kinds together
    const char* label;
    const char* colour;
};
// The order here is both the stacking order, from the foot of a bar upwards, and the legend's
// order from the top down.
constexpr std::array<Series, 5> series{{{RunClass::ViaStream, "via stream", "#4e79a7"},
                                        {RunClass::ViaHookCheck, "via hook-check", "#59a14f"},
                                        {RunClass::Duplicate, "duplicate", "#e15759"},
                                        {RunClass::Lost, "lost", "#f28e2b"},
                                        {std::nullopt, "other (not judged)", "#bab0ac"}}};

std::uint64_t count_of(const ClassCounts& counts, const Series& s) {
    return s.run_class ? counts[*s.run_class] : counts.other();
}

// The violations among the judged runs of a bucket: "12 %", or "" when none was judged.
std::string rate_text(const ClassCounts& counts) {
    // Runs without a verdict are left out of the divisor, so they don't dilute the rate: 8 runs
    // with 2 of them unjudged and 1 violation give 1 / 6, shown as "17 %".
    const std::uint64_t judged = counts.total() - counts.other();
    if (judged == 0) return "";
    const double percent = 100.0 * static_cast<double>(counts.violations()) / static_cast<double>(judged);
    return svg::number(std::round(percent)) + " %";
}

// The label cut to `most` characters, the last of them "…" when cut.
std::string shortened(const std::string& label, std::size_t most) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < label.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them counts characters
        // instead of bytes and keeps a cut from splitting one. "abcdef" with `most` 4 becomes
        // "abc…", while "abcd" stays whole.
        if ((static_cast<unsigned char>(label[at]) & 0xC0) == 0x80) continue;
        if (++characters == most) {
            std::size_t end = at;
            while (end < label.size() && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) ++end;
            return end + 1 < label.size() ? label.substr(0, at) + "…" : label;
        }
    }
    return label;
}

// "L2": the kind of a held-call row and its number among the rows of its kind.
std::string key_kind(std::string_view label) {
    // The whole-label matches and the prefixes are tried first. What is left counts as a
    // listener's hold, "LH" if the label goes on to name a hook-check call too. These strings must
    // match the row labels exactly, or a row silently gets the key "L".
    if (label == "recording: listener first") return "rec L";
    if (label == "recording: hook-check first") return "rec H";
    if (label == other_holds_label) return "other";
    if (label.starts_with("aligned: ")) return "A";
    if (label.starts_with("hook-check before ")) return "H";
    return label.find(", hook-check before ") == std::string_view::npos ? "L" : "LH";
}

// The chart's heading and, on a line of its own below it, what its runs prove.
std::pair<std::string, std::string> heading(const TableRows& table) {
    const ClassCounts totals = table.totals();
    if (totals.total() == 0) return {"No run finished: nothing to chart", ""};
    // The empty table has to be handled before this test, since 0 == 0 would pass it too.
    if (totals.total() == totals.other()) {
        return {"No run reached a verdict", "every run was a setup failure, a product failure or a bound hit"};
    }
    return {"Runs by " + std::string(axis_noun(table.axis)), table_bound_sentence(table)};
}

}  // namespace

std::vector<std::string> chart_keys(const TableRows& table) {
    std::vector<std::string> keys;
    // An empty result tells svg_chart to label the bars with the row labels themselves.
    if (table.axis != RowAxis::HeldCall) return keys;
    std::map<std::string, std::size_t> numbered;
    for (const auto& row : table.rows) {
        const std::string kind = key_kind(row.label);
        const bool single = kind.starts_with("rec") || kind == "other";
        // A kind's counter starts at 0 in the map and is raised before use, so rows of kinds L, H,
        // L get L1, H1, L2. One key is pushed per row, which lets callers use the same index for
        // both.
        keys.push_back(single ? kind : kind + std::to_string(++numbered[kind]));
    }
    return keys;
}

std::string chart_label(const std::string& label) { return agent_relative(label); }

std::string svg_chart(const GapTally& tally) { return svg_chart(table_rows(tally)); }

std::string svg_chart(const TableRows& table, bool key_list) {
    using namespace chart_layout;
    const std::vector<std::string> keys = chart_keys(table);
    // Each listed key takes a line of 16 pixels, added below the normal height so that the plot
    // keeps its size.
    const double listed = key_list ? 16.0 * static_cast<double>(keys.size()) : 0;
    const double total_height = height + listed;
    // Starting at 1 keeps the step and `top_runs` above zero when there are no rows or all of them
    // are empty; both are divided by below.
    std::uint64_t most = 1;
    for (const auto& row : table.rows) most = std::max(most, row.counts.total());
    const double step = svg::round_step(static_cast<double>(most), 5);
    // Rounds the axis up to a whole step, so the tallest bar fits: 43 runs with a step of 10 give
    // ceil(4.3) * 10 = 50.
    const double top_runs = std::ceil(static_cast<double>(most) / step) * step;
    // The plot is shared equally among the rows, with at least one slot to avoid dividing by zero.
    // Twelve rows get 40 pixels each, which leaves room for 6 characters of a label.
    const double slot = plot_width / static_cast<double>(std::max<std::size_t>(table.rows.size(), 1));
    // About 6 pixels a character at the chart's font size.
    const auto label_characters = static_cast<std::size_t>(std::max(3.0, slot / 6.0));
    // "100 %" takes about 30 pixels at the chart's font size: smaller above narrow bars.
    const std::string rate_attributes =
        std::string(" class=\"rate\" fill=\"#e15759\"") + (slot < 40 ? " font-size=\"9\"" : "");

    std::string out = svg::open(width, total_height);
    out += svg::title(table.axis == RowAxis::Gap ? std::string("exactly-once by gap between send and hook-check")
                                                 : "exactly-once by " + std::string(axis_noun(table.axis)));
    out += svg::rect(0, 0, width, total_height, "#ffffff");
    const auto [title, detail] = heading(table);
    out += svg::text(width / 2, 20, "middle", title, " font-size=\"14\"");
    if (!detail.empty()) out += svg::text(width / 2, 37, "middle", detail, " font-size=\"11\"");
    out += svg::text(left - 8, top - 6, "end", "violations", " fill=\"#e15759\" font-size=\"10\"");

    // The run axis with a tick every round step, and the gap axis.
    for (double tick = 0; tick <= top_runs + 1e-9; tick += step) {
        // SVG's y grows downwards, hence the 1 - ...: tick 0 lies at y 380 and `top_runs` at y 60.
        // The small tolerance in the loop keeps rounding errors from dropping the last tick.
        const double y = top + plot_height * (1 - tick / top_runs);
        out += svg::line(left - 5, y, left + plot_width, y, "#cccccc");
        out += svg::text(left - 8, y + 4, "end", svg::number(tick));
    }
    out += svg::line(left, top, left, top + plot_height, "#000000");
    out += svg::text(18, top + plot_height / 2, "middle", "runs",
                     " transform=\"rotate(-90 18 " + svg::number(top + plot_height / 2) + ")\"");
    // Placed by `height`, not `total_height`, so the title stays under the plot when a key list
    // follows.
    out += svg::text(left + plot_width / 2, height - 15, "middle", table.axis_title);

    for (std::size_t k = 0; k < table.rows.size(); ++k) {
        const auto& row = table.rows[k];
        // A bar fills the middle 70 % of its slot with 15 % free on either side; its centre is
        // therefore at x + slot * 0.35.
        const double x = left + slot * static_cast<double>(k) + slot * 0.15;
        double y = top + plot_height;
        for (const auto& s : series) {
            const double h = plot_height * static_cast<double>(count_of(row.counts, s)) / top_runs;
            // A kind with no runs would add an invisible rectangle. For the others `y` moves up by
            // the height of the piece, so each piece stands on the one before.
            if (h <= 0) continue;
            y -= h;
            out += svg::rect(x, y, slot * 0.7, h, s.colour);
        }
        out += svg::text(x + slot * 0.35, top - 6, "middle", rate_text(row.counts), rate_attributes);
        const std::string full = chart_label(row.label);
        const std::string label = keys.empty() ? shortened(full, label_characters) : keys[k];
        const std::string shown = svg::text(x + slot * 0.35, top + plot_height + 18, "middle", label);
        // A tooltip is added only where the label shown differs from the full one, that is for
        // keys and shortened labels.
        out += label == full ? shown : "<g>" + svg::title(full) + shown + "</g>\n";
    }
    // The keys with their rows in full, under the axis title.
    for (std::size_t k = 0; key_list && k < keys.size(); ++k) {
        const double y = height + 4 + 16 * static_cast<double>(k);
        const std::string full = chart_label(table.rows[k].label);
        // The keys take the first 40 pixels, which leaves (720 - 70 - 40) / 6, or 101 characters,
        // for the label.
        const std::string line = shortened(full, static_cast<std::size_t>((width - left - 40) / 6.0));
        out += svg::text(left, y, "start", keys[k], " font-weight=\"bold\"");
        const std::string text = svg::text(left + 40, y, "start", line);
        out += line == full ? text : "<g>" + svg::title(full) + text + "</g>\n";
    }

    for (std::size_t i = 0; i < series.size(); ++i) {
        const double y = top + 20 * static_cast<double>(i);
        out += svg::rect(width - right + 20, y, 12, 12, series[i].colour);
        out += svg::text(width - right + 38, y + 11, "start", series[i].label);
    }
    return out + std::string(svg::close);
}

}  // namespace stress
