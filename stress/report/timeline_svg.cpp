/*
 * Draws one run as lanes over time. The events are read from the run's timeline, race_span picks
 * the stretch of time to show, and x_of maps every time in that stretch to a horizontal position.
 * Later elements cover earlier ones in SVG, so the shaded spans are written before the lanes, and
 * the marks inside a lane after its process bar. Times are in milliseconds throughout, converted
 * by ms() from the microseconds of the record.
 */
#include "stress/report/timeline_svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

#include "race_check/verdict.hpp"
#include "stress/records/types/claims_met.hpp"
#include "stress/report/svg_parts.hpp"

namespace stress {

namespace {

using race_check::TimelineEvent;
using Kind = race_check::TimelineEventKind;

// The picture's measures and colours, in a namespace of their own: the chart
// (svg_chart.cpp) names its measures alike, and a unity build puts both files
// in one translation unit.
namespace timeline_layout {
// The plot is 720 wide (860 - 110 - 30); the left margin holds the lane names.
constexpr double width = 860, left = 110, right = 30, top = 70, lane_height = 44, lane_gap = 14;
constexpr double plot_width = width - left - right;
// Time shown before the first and after the last event of the race, in ms.
constexpr double margin_ms = 4;

constexpr std::string_view body_colour = "#d62728", overlap_colour = "#ffd54f", hold_colour = "#9e9e9e";
}  // namespace timeline_layout

struct Lane {
    const char* name;  // as the process is called
    Kind start, end;
    const char* colour;
};
// The order is the order on the page, from the top. timeline_svg picks out the listener as index 0
// and hook-check as index 2, so moving or inserting a lane means changing those tests too.
constexpr std::array<Lane, 4> lanes{{{"listener", Kind::ListenerStarted, Kind::ListenerExited, "#4e79a7"},
                                     {"send", Kind::SendStarted, Kind::SendExited, "#76b7b2"},
                                     {"hook-check", Kind::HookStarted, Kind::HookExited, "#59a14f"},
                                     {"stop", Kind::StopStarted, Kind::StopExited, "#b07aa1"}}};

// Dividing as a double keeps the fraction: 1500 microseconds are 1.5 ms, not 1.
double ms(std::chrono::microseconds at) { return static_cast<double>(at.count()) / 1000.0; }

// Takes the first match in the vector's order. An absent kind gives no value instead of 0, which
// would look like the start of the run; the callers choose their own fallback.
std::optional<double> first_at(const std::vector<TimelineEvent>& events, Kind kind) {
    for (const auto& event : events) {
        if (event.kind == kind) return ms(event.at);
    }
    return std::nullopt;
}

std::vector<double> body_lines(const std::vector<TimelineEvent>& events) {
    std::vector<double> at;
    for (const auto& event : events) {
        if (event.kind == Kind::ListenerLine && event.body) at.push_back(ms(event.at));
    }
    return at;
}

// The race's span: from send's start (or the first event) to the last of
// hook-check's exit and the body's lines, with a margin.
std::pair<double, double> race_span(const std::vector<TimelineEvent>& events) {
    using timeline_layout::margin_ms;
    // With no events at all the race starts at 0, and the span becomes 0 to 4 ms.
    double from = first_at(events, Kind::SendStarted).value_or(events.empty() ? 0 : ms(events.front().at));
    double to = from;
    for (const Kind kind : {Kind::SendExited, Kind::HookStarted, Kind::HookExited}) {
        // A missing event falls back to the present end and so changes nothing. Send's exit and
        // hook-check's start are included so that a run without a hook-check exit still shows
        // them.
        to = std::max(to, first_at(events, kind).value_or(to));
    }
    for (const double line : body_lines(events)) to = std::max(to, line);
    // Send started at 100 ms, hook-check's exit at 130 and a body line at 135 give 96 to 139. The
    // start is not allowed below 0. Stop's events don't widen the span, so a late stop can lie
    // beyond its end.
    return {std::max(0.0, from - margin_ms), to + margin_ms};
}

// A diamond marking the body at (x, y).
std::string body_mark(double x, double y, std::string_view where) {
    using timeline_layout::body_colour;
    // The corners run top, right, bottom, left: 9 pixels above and below the centre, 7 to either
    // side.
    const std::string points = svg::number(x) + "," + svg::number(y - 9) + " " + svg::number(x + 7) + "," +
                               svg::number(y) + " " + svg::number(x) + "," + svg::number(y + 9) + " " +
                               svg::number(x - 7) + "," + svg::number(y);
    return "<polygon class=\"body-mark\" data-lane=\"" + std::string(where) + "\" points=\"" + points + "\" fill=\"" +
           std::string(body_colour) + "\" stroke=\"#000000\"/>\n";
}

// A claimant's watched calls as short ticks along the foot of its lane, each
// named in its tooltip; the call it was held before is a triangle.
std::string call_marks(const std::vector<race_check::ObservedCall>& calls, double foot,
                       const std::function<double(double)>& x_of) {
    std::string out;
    for (const auto& call : calls) {
        const double x = x_of(ms(call.at));
        // A <title> inside a shape is what an SVG viewer shows as its tooltip, so `name` is placed
        // between the opening and closing tags of the mark.
        const std::string name = svg::title(call.ref.identity);
        if (call.held) {
            const std::string points = svg::number(x) + "," + svg::number(foot - 10) + " " + svg::number(x + 6) + "," +
                                       svg::number(foot) + " " + svg::number(x - 6) + "," + svg::number(foot);
            out += "<polygon class=\"held-call\" points=\"" + points + "\" fill=\"#000000\">" + name + "</polygon>\n";
        } else {
            out += "<line class=\"call-mark\" x1=\"" + svg::number(x) + "\" y1=\"" + svg::number(foot - 6) +
                   "\" x2=\"" + svg::number(x) + "\" y2=\"" + svg::number(foot) + "\" stroke=\"#333333\">" + name +
                   "</line>\n";
        }
    }
    return out;
}

// One sentence for a reader who has never seen the scenario.
std::string what_happened(const RunRecord& record) {
    switch (record.run_class) {
        case RunClass::Duplicate:
            return "The body surfaced twice: the listener and hook-check both claimed it while both claims were open.";
        case RunClass::Lost: return "The body never surfaced: neither the listener nor hook-check printed it.";
        case RunClass::ViaStream: return "The body surfaced once, through the listener.";
        case RunClass::ViaHookCheck: return "The body surfaced once, through hook-check.";
        // The kinds that carry no verdict end up here. The recorded failure text is preferred, and
        // the name of the kind stands in when there is none.
        default:
            return "The run could not judge delivery: " +
                   record.failure.value_or(std::string(class_name(record.run_class)));
    }
}

}  // namespace

std::string timeline_svg(const RunRecord& record, const std::string& title) {
    using namespace timeline_layout;
    // A run without a timeline is still drawn, with empty lanes and its sentence, from an empty
    // list of events.
    const auto events =
        record.observation.timeline ? record.observation.timeline->events() : std::vector<TimelineEvent>{};
    const auto [from, to] = race_span(events);
    // The floor of 1 ms keeps x_of from dividing by zero or by a negative span.
    const double span = std::max(to - from, 1.0);
    const auto x_of = [&, from = from](double at) {
        // Times outside the span are pulled to the nearest edge, so nothing is drawn over the lane
        // names or past the right margin. With a span from 96 to 139 ms, 50 ms lands at x 110 and
        // 200 ms at x 830.
        return left + plot_width * (std::clamp(at, from, from + span) - from) / span;
    };
    // Four lanes of 44 + 14 pixels below the top margin put this at 70 + 4 * 58 = 302. The axis
    // and the legend are placed relative to it, so a further lane moves them down.
    const double lanes_bottom = top + static_cast<double>(lanes.size()) * (lane_height + lane_gap);
    const double height = lanes_bottom + 110;

    std::string out = svg::open(width, height);
    out += svg::title(title);
    out += svg::rect(0, 0, width, height, "#ffffff");
    out += svg::text(width / 2, 24, "middle", title, " font-size=\"15\" font-weight=\"bold\"");
    out += svg::text(width / 2, 44, "middle", what_happened(record), " class=\"verdict\"");

    // The span in which both claims were open.
    if (const auto open = both_claims_open(events)) {
        const double open_from = ms(open->from), open_to = ms(open->to);
        // Drawn ahead of the lanes so that the process bars and the body's marks stay visible on
        // top of the shading.
        out += svg::rect(x_of(open_from), top - 8, x_of(open_to) - x_of(open_from), lanes_bottom - top, overlap_colour,
                         " class=\"overlap\" fill-opacity=\"0.6\"");
        out += svg::text((x_of(open_from) + x_of(open_to)) / 2, lanes_bottom + 4, "middle", "both claims open",
                         " class=\"overlap-label\"");
    }
    const auto hook_exited = first_at(events, Kind::HookExited);
    const auto lines = body_lines(events);

    // Holds: from each hold to its release (or the end), across every lane;
    // the listener's and hook-check's each.
    for (const auto& [hold, release] :
         {std::pair{Kind::ListenerHeld, Kind::ListenerReleased}, {Kind::HookHeld, Kind::HookReleased}}) {
        double held_at = 0;
        bool holding = false;
        for (const auto& event : events) {
            if (event.kind == hold) {
                held_at = ms(event.at);
                holding = true;
            }
            if (event.kind == release && holding) {
                out += svg::rect(x_of(held_at), top - 8, x_of(ms(event.at)) - x_of(held_at), lanes_bottom - top,
                                 hold_colour, " class=\"hold\" fill-opacity=\"0.35\"");
                holding = false;
            }
        }
    }

    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const Lane& lane = lanes[i];
        const double y = top + static_cast<double>(i) * (lane_height + lane_gap);
        const double middle = y + lane_height / 2;
        out += "<g class=\"lane\" data-lane=\"" + std::string(lane.name) + "\">\n";
        out += svg::text(left - 10, middle + 4, "end", lane.name, " font-weight=\"bold\"");
        out += svg::line(left, middle, left + plot_width, middle, "#dddddd");
        if (const auto start = first_at(events, lane.start)) {
            // A process with no exit event gets a bar up to the end of the span, and one that
            // never started gets none. The minimum of 2 pixels keeps a very short process, or one
            // wholly beyond an edge, visible.
            const double end = first_at(events, lane.end).value_or(to);
            out += svg::rect(x_of(*start), y + 10, std::max(x_of(end) - x_of(*start), 2.0), lane_height - 20,
                             lane.colour, " class=\"process\"");
        }
        if (i == 0) {
            for (const auto& event : events) {
                // Lines before the span are dropped, because x_of would heap them all on the left
                // edge. Body lines are left out here as they get a diamond instead.
                if (event.kind == Kind::ListenerLine && !event.body && ms(event.at) >= from) {
                    out += svg::line(x_of(ms(event.at)), y + 6, x_of(ms(event.at)), y + lane_height - 6, "#000000",
                                     " class=\"line-mark\"");
                }
            }
            // Every body line is marked, so a listener that printed the message twice shows two
            // diamonds.
            for (const double at : lines) out += body_mark(x_of(at), middle, lane.name);
        }
        // Only the listener and hook-check have watched calls, and only when the run recorded any.
        // The marks stand 2 pixels above the lane's lower edge.
        if (const auto& calls = record.observation.calls; calls && (i == 0 || i == 2)) {
            out += call_marks(i == 0 ? calls->listener : calls->hook, y + lane_height - 2, x_of);
        }
        const auto hook_count = race_check::count_occurrences(record.observation.hook_output, record.observation.body);
        // The output is searched as a whole and carries no times, so one diamond at the exit
        // stands for it, however often the body occurs. Without an exit event there is no place to
        // put it.
        if (i == 2 && hook_exited && hook_count > 0) out += body_mark(x_of(*hook_exited), middle, lane.name);
        out += "</g>\n";
    }

    // The time axis, with ticks at round steps.
    out += svg::line(left, lanes_bottom + 16, left + plot_width, lanes_bottom + 16, "#000000");
    const double step = svg::round_step(span, 10);
    // The first tick is the first multiple of the step inside the span: from 96 ms with a step of
    // 5, ceil(19.2) * 5 = 100. The ticks then fall on round times instead of being counted from
    // the left edge.
    for (double tick = std::ceil(from / step) * step; tick <= from + span + 1e-9; tick += step) {
        out += svg::line(x_of(tick), lanes_bottom + 12, x_of(tick), lanes_bottom + 20, "#000000");
        out += svg::text(x_of(tick), lanes_bottom + 34, "middle", svg::number(tick));
    }
    out += svg::text(left + plot_width, lanes_bottom + 50, "end", "ms since the run started");

    // The legend.
    const double legend_y = lanes_bottom + 72;
    // Uses the same shape as the lanes do, but with "legend" as its data-lane, so that anyone
    // selecting marks by lane doesn't count this one.
    out += body_mark(left + 8, legend_y, "legend");
    out += svg::text(left + 22, legend_y + 4, "start", "the message printed (hook-check's output is read at its exit)");
    out += svg::line(left + 420, legend_y - 8, left + 420, legend_y + 8, "#000000");
    out += svg::text(left + 430, legend_y + 4, "start", "another listener line");
    out += svg::rect(left, legend_y + 16, 24, 14, overlap_colour);
    out += svg::text(left + 30, legend_y + 27, "start",
                     "both claims open: the message was sent, hook-check ran, the listener had not printed it");
    out += svg::rect(left + 590, legend_y + 16, 24, 14, hold_colour, " fill-opacity=\"0.35\"");
    out += svg::text(left + 620, legend_y + 27, "start", "a process held");
    if (record.observation.calls) {
        out += svg::text(left, legend_y + 48, "start",
                         "ticks at a lane's foot: its watched calls (named on hover); a triangle: the call it was held "
                         "before");
    }
    return out + std::string(svg::close);
}

}  // namespace stress
