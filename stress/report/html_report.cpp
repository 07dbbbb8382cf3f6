/*
 * Builds the whole page as one string, top to bottom: plan, campaigns, the text of the final
 * report, the chart, then a section for each violation and for the clean run. Text taken from the
 * report passes through escaped before it enters the markup, while charts and timelines go in as
 * base64 images. run_section serves both violations and the clean run, so the two can be compared
 * like for like.
 */
#include "stress/report/html_report.hpp"

#include <filesystem>
#include <system_error>

#include "runner/text/xml_escape.hpp"
#include "stress/report/race_window.hpp"
#include "stress/report/replay_text.hpp"
#include "stress/report/run_text.hpp"
#include "stress/report/svg_chart.hpp"
#include "stress/report/timeline_svg.hpp"

namespace stress {

namespace {

// The classes violation and clean are the names html_report hands to run_section; rename them in
// both places.
constexpr std::string_view style = R"(body{font-family:sans-serif;max-width:960px;margin:2em auto;color:#222}
pre{background:#f4f4f4;padding:.6em;white-space:pre-wrap;overflow-wrap:anywhere}
table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .5em;text-align:left}
.violation{border-left:4px solid #d62728;padding-left:1em}.clean{border-left:4px solid #59a14f;padding-left:1em}
img{max-width:100%})";

// Escapes for an attribute value, which also suits element text, so one helper serves both uses.
std::string escaped(std::string_view text) {
    std::string out;
    runner::append_xml_attribute(out, text);
    return out;
}

// Base64 keeps the SVG's own quotes and angle brackets out of the src attribute; only the
// description needs escaping.
std::string picture(const std::string& svg, std::string_view description) {
    return "<p><img alt=\"" + escaped(description) + "\" src=\"data:image/svg+xml;base64," + base64(svg) + "\"></p>\n";
}

std::string campaigns_table(const Summary& summary) {
    std::string out =
        "<table><tr><th>campaign</th><th>seed</th><th>strategy</th><th>product</th><th>started</th><th>command "
        "line</th></tr>\n";
    // A summary can hold several campaigns, and each gets its own row with its own seed and
    // command line.
    for (const auto& campaign : summary.campaigns) {
        out += "<tr><td>" + escaped(campaign.id) + "</td><td>" + std::to_string(campaign.seed) + "</td><td>" +
               escaped(campaign.strategy) + "</td><td>" + escaped(campaign.product) + "</td><td>" +
               escaped(campaign.started) + "</td><td><code>" + escaped(campaign.command_line) + "</code></td></tr>\n";
    }
    return out + "</table>\n";
}

// The kept folder relative to the page's folder when it lies inside it, else absolute.
std::string kept_path(const std::string& kept, const std::string& html_folder) {
    // The comparison works on the path text alone, so symbolic links are not resolved. An empty
    // html_folder means the current directory.
    std::error_code error;
    const auto folder = std::filesystem::absolute(html_folder.empty() ? "." : html_folder, error).lexically_normal();
    const auto path = std::filesystem::absolute(kept, error).lexically_normal();
    // Without an absolute path there is nothing to compare, so the folder is shown as it was
    // given.
    if (error) return kept;
    const auto relative = path.lexically_relative(folder);
    // With the page in /ci/out, /ci/out/kept/run-18 becomes kept/run-18. /ci/kept would become
    // ../kept, whose first part is "..", so it is shown absolute instead.
    if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
    return path.string();
}

// A run's section: its heading, where it was kept, its replay command and its timeline.
std::string run_section(const NotedRun& run, std::string_view css_class, const std::string& html_folder) {
    std::string out =
        "<div class=\"" + std::string(css_class) + "\">\n<h3>" + escaped(run_title(run.record)) + "</h3>\n";
    if (!run.kept_folder.empty()) {
        out += "<p>kept in <code>" + escaped(kept_path(run.kept_folder, html_folder)) + "</code></p>\n";
    }
    if (run.record.failure) out += "<p>failure: <code>" + escaped(*run.record.failure) + "</code></p>\n";
    // The sentence appears only for a run that recorded its calls and in which a claimant was held
    // at one; otherwise the section goes straight on to the replay command.
    if (const auto& calls = run.record.observation.calls) {
        if (const auto window = race_window_text(*calls, run.record.run_class)) {
            out += "<p class=\"race-window\">" + escaped(*window) + "</p>\n";
        }
    }
    out += "<p>replay:</p>\n<pre>" + escaped(replay_command(run)) + "</pre>\n";
    // A timeline that is present but has no events counts as none, so the page says so instead of
    // showing an empty picture.
    const bool has_timeline = run.record.observation.timeline && !run.record.observation.timeline->events().empty();
    out += has_timeline
               ? picture(timeline_svg(run.record, run_title(run.record)), "timeline of " + run_title(run.record))
               : "<p>(no timeline in this run's record)</p>\n";
    return out + "</div>\n";
}

}  // namespace

// Takes three bytes at a time as one 24-bit group and writes it as four 6-bit digits. "Ma" gives
// the group 0x4D6100, whose digits are 19, 22 and 4, so the result is "TWE=".
std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact final length: each started group of three bytes yields four characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Cast first, because a plain char may be signed, and a byte from 0x80 up would then
        // spread its sign over the group's upper bits.
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[group >> 18 & 63];
        out += digits[group >> 12 & 63];
        // A last group of one byte ends in "==", one of two bytes in "=", which keeps the length a
        // multiple of four.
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
    out += "<h2>Plan</h2>\n<pre>" + escaped(report.plan) + "</pre>\n" + campaigns_table(report.summary);
    // Passed without plan, violations and clean run, since the page gives those their own
    // sections; what remains is the text about the summary.
    out += "<h2>Runs</h2>\n<pre>" + escaped(final_report_text({"", report.summary, {}, {}})) + "</pre>\n";
    const TableRows rows = summary_rows(report.summary);
    out += picture(svg_chart(rows),
                   report.summary.rows ? "runs by " + std::string(axis_noun(rows.axis)) : "runs by gap bucket");
    if (!report.first_violations.empty()) {
        out += report.first_violations.size() == 1 ? "<h2>First violation</h2>\n" : "<h2>First violations</h2>\n";
        for (const auto& run : report.first_violations) out += run_section(run, "violation", html_folder);
    }
    if (report.clean_run) {
        out += "<h2>A clean run, for comparison</h2>\n" + run_section(*report.clean_run, "clean", html_folder);
    }
    return out + "</body>\n</html>\n";
}

}  // namespace stress
