/*
 * Builds the runs section of the HTML report as strings. One set of summary rows feeds the table,
 * the chart and the key list, so all three agree on labels and order. Text goes through html_text
 * before cell wraps it in tags, and html_picture turns the SVG into an image held in the page.
 * When chart_keys gives no keys, the key column and the list beside the chart are both left out.
 */
#include "stress/report/html_runs.hpp"

#include <vector>

#include "runner/text/xml_escape.hpp"
#include "stress/report/campaign_report.hpp"
#include "stress/report/final_table.hpp"
#include "stress/report/html_report.hpp"
#include "stress/report/svg_chart.hpp"

namespace stress {

namespace {

// `content` goes in as it is, so the caller must have escaped it already; escaping here would
// break the code tags that html_text adds.
std::string cell(std::string_view tag, std::string_view css_class, const std::string& content) {
    const std::string attributes = css_class.empty() ? "" : " class=\"" + std::string(css_class) + "\"";
    return "<" + std::string(tag) + attributes + ">" + content + "</" + std::string(tag) + ">";
}

// One row of the table; `tag`: th or td. The key column comes first when the rows have keys.
std::string table_row(std::string_view tag, const std::optional<std::string>& key, const CellRow& cells) {
    std::string out = "<tr>";
    if (key) out += cell(tag, "key", html_text(*key));
    out += cell(tag, "label", html_text(chart_label(cells.front())));
    // Starts at 1 because cell 0 is the row's label, written above with its own class.
    for (std::size_t c = 1; c < cells.size(); ++c) out += cell(tag, "num", html_text(cells[c]));
    return out + "</tr>\n";
}

std::string runs_table(const TableRows& rows) {
    const std::vector<CellRow> cells = table_cells(rows);
    const std::vector<std::string> keys = chart_keys(rows);
    // Without keys every row gets nullopt, so heading, body and totals drop the column together
    // and stay aligned. Passing keys.size() as the row is past the end on purpose and yields
    // `otherwise`.
    const auto key_of = [&](std::size_t row, const char* otherwise) -> std::optional<std::string> {
        if (keys.empty()) return std::nullopt;
        return row < keys.size() ? keys[row] : otherwise;
    };
    std::string out = std::string(keys.empty() ? "<table class=\"runs\">" : "<table class=\"runs keyed\">") +
                      "\n<thead>" + table_row("th", key_of(keys.size(), "key"), cells.front()) + "</thead>\n<tbody>\n";
    // The first row of cells is the heading and the last the totals. With five rows the body is r
    // = 1 to 3, which take keys 0 to 2.
    for (std::size_t r = 1; r + 1 < cells.size(); ++r) out += table_row("td", key_of(r - 1, ""), cells[r]);
    return out + "</tbody>\n<tfoot>" + table_row("td", key_of(keys.size(), ""), cells.back()) + "</tfoot>\n</table>\n";
}

// The keys of the chart's bars and the rows they stand for.
std::string chart_key(const TableRows& rows, const std::vector<std::string>& keys) {
    std::string out = "<table class=\"key\">\n<tr><th>key</th><th>" + html_text(rows.heading) + "</th></tr>\n";
    // Key k stands for row k, so there must be no more keys than rows.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        out += "<tr><td class=\"key\">" + html_text(keys[k]) + "</td><td>" +
               html_text(chart_label(rows.rows[k].label)) + "</td></tr>\n";
    }
    return out + "</table>\n";
}

}  // namespace

std::string html_text(std::string_view text) {
    std::string out;
    bool in_code = false;
    // Each pass handles the text up to the next backquote and then the quote itself. Only the
    // parts between quotes are escaped, so the tags put in here survive.
    for (std::size_t at = 0; at < text.size();) {
        const auto quote = text.find('`', at);
        const auto part = text.substr(at, quote == std::string_view::npos ? std::string_view::npos : quote - at);
        runner::append_xml_attribute(out, part);
        if (quote == std::string_view::npos) break;
        // A quote without its closing one is shown as it is.
        if (!in_code && text.find('`', quote + 1) == std::string_view::npos) {
            out += '`';
        } else {
            out += in_code ? "</code>" : "<code>";
            // Code is opened only when a later quote exists to close it, so the tags always
            // balance: "a `b` c `d" gives b as code and keeps the last quote as text.
            in_code = !in_code;
        }
        at = quote + 1;
    }
    return out;
}

std::string html_picture(const std::string& svg, std::string_view description) {
    std::string alt;
    runner::append_xml_attribute(alt, description);
    // Base64 has no quotes or angle brackets, so the SVG needs no escaping inside the attribute;
    // the description does.
    return "<img alt=\"" + alt + "\" src=\"data:image/svg+xml;base64," + base64(svg) + "\">";
}

std::string html_runs(const Summary& summary) {
    const TableRows rows = summary_rows(summary);
    std::string out = "<h2>Runs</h2>\n" + runs_table(rows);
    const std::string notes = summary_notes(summary);
    // A note ends at its newline: empty notes give no paragraph, and text after the last newline
    // would not be shown.
    for (std::size_t at = 0, end; (end = notes.find('\n', at)) != std::string::npos; at = end + 1) {
        out += "<p class=\"note\">" + html_text(notes.substr(at, end - at)) + "</p>\n";
    }
    const std::vector<std::string> keys = chart_keys(rows);
    const std::string description =
        summary.rows ? "runs by " + std::string(axis_noun(rows.axis)) : std::string("runs by gap bucket");
    out += "<div class=\"chart\">" + html_picture(svg_chart(rows, false), description) + "\n";
    if (!keys.empty()) out += chart_key(rows, keys);
    return out + "</div>\n";
}

}  // namespace stress
