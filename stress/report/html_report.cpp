/*
 * Builds the campaign's report as one HTML page held in a string. The verdict and the command that
 * replays the earliest violation come first, then the runs, a section per first violation, the
 * clean run if there is one, and last the plan and the campaigns. Violations and the clean run
 * share run_section and differ only in their CSS class. Text taken from the report goes through
 * escaped or html_text before it joins the markup, and new fields need the same.
 */
#include "stress/report/html_report.hpp"

#include <filesystem>
#include <system_error>

#include "runner/text/xml_escape.hpp"
#include "stress/report/html_runs.hpp"
#include "stress/report/race_window.hpp"
#include "stress/report/replay_text.hpp"
#include "stress/report/run_text.hpp"
#include "stress/report/timeline_svg.hpp"
#include "stress/report/verdict_sentence.hpp"
#include "stress/report/violation_block.hpp"

namespace stress {

namespace {

// The class names must match those written by the functions below. A verdict of class "unproven"
// has no rule of its own and keeps the grey border of .verdict.
constexpr std::string_view style =
    R"(body{font-family:sans-serif;max-width:75em;margin:2em auto;padding:0 1em;color:#222}
pre{background:#f4f4f4;padding:.6em;white-space:pre-wrap;overflow-wrap:anywhere}
table{border-collapse:collapse;margin:.5em 0}td,th{border:1px solid #ccc;padding:.2em .5em;text-align:left;vertical-align:top}
th.num{text-align:right}td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.key,th.key{white-space:nowrap}.keyed th.label{width:40%}
.runs td.label,.key td{overflow-wrap:anywhere}tfoot td{font-weight:bold}code{overflow-wrap:anywhere}
.verdict{font-size:1.2em;padding:.6em 1em;border-left:6px solid #bab0ac;background:#f4f4f4}
.verdict.found{border-color:#d62728;background:#fdeeee}.verdict.none-found{border-color:#59a14f;background:#eef7ec}
.chart{display:flex;flex-wrap:wrap;gap:1em;align-items:flex-start}.chart img{flex:0 1 720px;min-width:0}
.chart .key{flex:1 1 20em;margin:0}
.violation{border-left:4px solid #d62728;padding-left:1em}.clean{border-left:4px solid #59a14f;padding-left:1em}
img{max-width:100%})";

// Uses the escaping for attribute values, here also for text between tags.
std::string escaped(std::string_view text) {
    std::string out;
    runner::append_xml_attribute(out, text);
    return out;
}

std::string picture(const std::string& svg, std::string_view description) {
    return "<p>" + html_picture(svg, description) + "</p>\n";
}

// The cells follow the order of the headings, one row per campaign, so a summary of several
// campaigns shows each with its own seed and command line.
std::string campaigns_table(const Summary& summary) {
    std::string out =
        "<table><tr><th>campaign</th><th>seed</th><th>strategy</th><th>product</th><th>started</th><th>command "
        "line</th></tr>\n";
    for (const auto& campaign : summary.campaigns) {
        out += "<tr><td>" + escaped(campaign.id) + "</td><td>" + std::to_string(campaign.seed) + "</td><td>" +
               escaped(campaign.strategy) + "</td><td>" + escaped(campaign.product) + "</td><td>" +
               escaped(campaign.started) + "</td><td><code>" + escaped(campaign.command_line) + "</code></td></tr>\n";
    }
    return out + "</table>\n";
}

// The kept folder relative to the page's folder when it lies inside it, else absolute.
std::string kept_path(const std::string& kept, const std::string& html_folder) {
    std::error_code error;
    // An empty folder name stands for the current directory. The error_code overloads report a
    // failure instead of throwing, and the kept name is then shown as given.
    const auto folder = std::filesystem::absolute(html_folder.empty() ? "." : html_folder, error).lexically_normal();
    const auto path = std::filesystem::absolute(kept, error).lexically_normal();
    if (error) return kept;
    // Compares the paths as text, without following symbolic links. With the page in /out,
    // /out/kept/run-18 becomes "kept/run-18", while /other/run-18 becomes "../other/run-18" and is
    // therefore shown as an absolute path. The result is empty when no relative path exists, for
    // example between different drives.
    const auto relative = path.lexically_relative(folder);
    if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
    return path.string();
}

// A run's section: its heading, where it was kept, its replay command and its timeline.
std::string run_section(const NotedRun& run, std::string_view css_class, const std::string& html_folder) {
    // The same shortened title serves the heading, the timeline and the picture's description, so
    // they agree. It is kept unescaped here and escaped for the heading only where it is inserted.
    const std::string title = agent_relative(run_title(run.record));
    std::string out = "<div class=\"" + std::string(css_class) + "\">\n<h3>" + html_text(title) + "</h3>\n";
    if (!run.kept_folder.empty()) {
        out += "<p>kept in <code>" + escaped(kept_path(run.kept_folder, html_folder)) + "</code></p>\n";
    }
    if (run.record.failure) out += "<p>failure: <code>" + escaped(*run.record.failure) + "</code></p>\n";
    if (const auto& calls = run.record.observation.calls) {
        // The paragraph appears only when the calls were recorded and a race window can be told
        // from them.
        if (const auto window = race_window_text(*calls, run.record.run_class)) {
            out += "<p class=\"race-window\">" + html_text(agent_relative(*window)) + "</p>\n";
        }
    }
    out += "<p>replay:</p>\n<pre>" + escaped(replay_command(run)) + "</pre>\n";
    // A timeline without events is treated like a missing one, so a note replaces what would be an
    // empty picture.
    const bool has_timeline = run.record.observation.timeline && !run.record.observation.timeline->events().empty();
    out += has_timeline ? picture(timeline_svg(run.record, title), "timeline of " + title)
                        : "<p>(no timeline in this run's record)</p>\n";
    return out + "</div>\n";
}

// The verdict in a sentence, then the command that replays the first violation.
std::string verdict_section(const CampaignReport& report) {
    const ClassCounts totals = report.summary.tally.totals();
    // The kind is the CSS class of the verdict. "none-found" needs exit status 0, so a campaign
    // whose runs were all unjudged, or whose claims are known never to have met, is shown as
    // "unproven" rather than as a pass.
    const char* kind = totals.violations() > 0                                                     ? "found"
                       : exit_status_of(report.summary) == exit_no_violation && totals.total() > 0 ? "none-found"
                                                                                                   : "unproven";
    std::string out =
        "<p class=\"verdict " + std::string(kind) + "\">" + html_text(verdict_sentence(report)) + "</p>\n";
    if (const auto first = earliest_violation(report)) {
        out += "<p>Replay " + escaped(run_number(first->record.index)) + ":</p>\n<pre>" +
               escaped(replay_command(*first)) + "</pre>\n";
    }
    return out;
}

}  // namespace

// Each three bytes become four digits of six bits, and a shorter last group is filled up with '='.
// "Ma" gives the group 0x4D6100, the digits 19, 22 and 4, and so "TWE=". Empty input gives an
// empty string.
std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended, and in
        // the second or third place it would overwrite the bits of the bytes before it.
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[group >> 18 & 63];
        out += digits[group >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return out;
}

std::string html_report(const CampaignReport& report, const std::string& html_folder) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>stream_hook_race_stress report</title>\n<style>" +
        std::string(style) + "</style>\n</head>\n<body>\n<h1>stream_hook_race_stress report</h1>\n";
    out += verdict_section(report) + html_runs(report.summary);
    if (!report.first_violations.empty()) {
        out += report.first_violations.size() == 1 ? "<h2>First violation</h2>\n" : "<h2>First violations</h2>\n";
        // Keeps the order of first_violations, whereas the replay command at the top is for the
        // one earliest_violation picks.
        for (const auto& run : report.first_violations) out += run_section(run, "violation", html_folder);
    }
    if (report.clean_run) {
        out += "<h2>A clean run, for comparison</h2>\n" + run_section(*report.clean_run, "clean", html_folder);
    }
    out += "<h2>Plan</h2>\n<pre>" + escaped(report.plan) + "</pre>\n" + campaigns_table(report.summary);
    return out + "</body>\n</html>\n";
}

}  // namespace stress
