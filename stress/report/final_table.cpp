/*
 * Lays out counted runs as a text table and follows it with what the counts prove. table_cells
 * turns the rows into strings, table_text measures and pads those strings, and final_table appends
 * the other kinds and the bound sentence. The overload for a GapTally first converts it to rows
 * and then takes the same path. Whether contention is known decides the last column for heading,
 * rows and total alike, so that all rows have equally many cells.
 */
#include "stress/report/final_table.hpp"

#include <algorithm>
#include <array>

#include "stress/report/binomial_bound.hpp"

namespace stress {

namespace {

// Same order as the cells in row_of. "claims met" has to stay last, because table_cells leaves it
// out by taking one heading fewer.
constexpr std::array<const char*, 7> count_headings{"runs", "via stream", "via hook-check", "duplicate",
                                                    "lost", "other",      "claims met"};

CellRow row_of(std::string label, const ClassCounts& counts, bool with_contention) {
    CellRow row{std::move(label),
                grouped(counts.total()),
                grouped(counts[RunClass::ViaStream]),
                grouped(counts[RunClass::ViaHookCheck]),
                grouped(counts[RunClass::Duplicate]),
                grouped(counts[RunClass::Lost]),
                grouped(counts.other())};
    if (with_contention) row.push_back(grouped(counts.contended()));
    return row;
}

// The label column is left-aligned, the counts right-aligned, two spaces apart.
std::string format_row(const CellRow& row, const std::vector<std::size_t>& widths) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
        // Needs widths[c] to be at least the cell's own width, as the unsigned subtraction would
        // otherwise wrap to a huge length. table_text ensures it by taking the maximum over all
        // rows.
        const std::string padding(widths[c] - text_columns(row[c]), ' ');
        if (c > 0) line += "  ";
        line += c == 0 ? row[c] + padding : padding + row[c];
    }
    return line + "\n";
}

// "1 setup failure", "3 bound hits".
std::string counted(std::uint64_t count, const std::string& noun) {
    return grouped(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each code point is one
// column: "µs" is three bytes and gives 2.
std::size_t text_columns(std::string_view text) {
    std::size_t columns = 0;
    for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

std::string table_bound_sentence(const TableRows& table, std::optional<std::uint64_t> runs_to_first_violation) {
    const ClassCounts totals = table.totals();
    std::string sentence = bound_sentence(totals.violations(), totals.total() - totals.other(), runs_to_first_violation,
                                          table.contention_known ? std::optional(totals.contended()) : std::nullopt);
    // Added only when at least one run was judged; without one there are no "these runs" to speak
    // of.
    if (!table.contention_known && totals.total() > totals.other()) {
        sentence += "; the records do not say in how many of these runs the claims met";
    }
    return sentence;
}

std::string final_table(const GapTally& tally, std::optional<std::uint64_t> runs_to_first_violation) {
    return final_table(table_rows(tally), runs_to_first_violation);
}

std::vector<CellRow> table_cells(const TableRows& table) {
    // A record that does not say in which runs the claims met gets no such column.
    const std::size_t counts = table.contention_known ? count_headings.size() : count_headings.size() - 1;
    std::vector<CellRow> rows{{table.heading}};
    rows.front().insert(rows.front().end(), count_headings.begin(), count_headings.begin() + counts);
    for (const auto& row : table.rows) rows.push_back(row_of(row.label, row.counts, table.contention_known));
    // The total must be the last row, since table_text draws its rule above whichever row comes
    // last.
    rows.push_back(row_of("total", table.totals(), table.contention_known));
    return rows;
}

// As soon as one run was not judged, all three kinds are listed, those with a count of 0 included.
std::string other_kinds_line(const ClassCounts& totals) {
    if (totals.other() == 0) return "";
    return "other: " + counted(totals[RunClass::SetupFailure], "setup failure") + ", " +
           counted(totals[RunClass::ProductFailure], "product failure") + ", " +
           counted(totals[RunClass::BoundHit], "bound hit") + " (not judged)\n";
}

std::string table_text(const TableRows& table) {
    const std::vector<CellRow> rows = table_cells(table);
    // Sized from the heading row, so no later row may have more cells than it.
    std::vector<std::size_t> widths(rows.front().size());
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], text_columns(row[c]));
    }
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Measured in columns rather than bytes, so a label such as "µs" does not lengthen the
        // rule. The 1 taken off is the line feed format_row adds.
        if (r + 1 == rows.size()) text += std::string(text_columns(format_row(rows[r], widths)) - 1, '-') + "\n";
        text += format_row(rows[r], widths);
    }
    return text;
}

std::string final_table(const TableRows& table, std::optional<std::uint64_t> runs_to_first_violation) {
    return table_text(table) + other_kinds_line(table.totals()) + table_bound_sentence(table, runs_to_first_violation) +
           "\n";
}

}  // namespace stress
