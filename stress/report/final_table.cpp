#include "stress/report/final_table.hpp"

#include <array>

#include "stress/report/binomial_bound.hpp"

namespace stress {

namespace {

constexpr std::size_t column_count = 8;
constexpr std::array<const char*, column_count - 1> count_headings{"runs", "via stream", "via hook-check", "duplicate",
                                                                   "lost", "other",      "claims met"};

using Row = std::array<std::string, column_count>;

Row row_of(std::string label, const ClassCounts& counts) {
    return {std::move(label),
            grouped(counts.total()),
            grouped(counts[RunClass::ViaStream]),
            grouped(counts[RunClass::ViaHookCheck]),
            grouped(counts[RunClass::Duplicate]),
            grouped(counts[RunClass::Lost]),
            grouped(counts.other()),
            grouped(counts.contended())};
}

// The label column is left-aligned, the counts right-aligned, two spaces
// apart; the first `columns` of them.
std::string format_row(const Row& row, const std::array<std::size_t, column_count>& widths, std::size_t columns) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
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

std::size_t text_columns(std::string_view text) {
    std::size_t columns = 0;
    for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

std::string table_bound_sentence(const TableRows& table, std::optional<std::uint64_t> runs_to_first_violation) {
    const ClassCounts totals = table.totals();
    std::string sentence = bound_sentence(totals.violations(), totals.total() - totals.other(), runs_to_first_violation,
                                          table.contention_known ? std::optional(totals.contended()) : std::nullopt);
    if (!table.contention_known && totals.total() > totals.other()) {
        sentence += "; the records do not say in how many of these runs the claims met";
    }
    return sentence;
}

std::string final_table(const GapTally& tally, std::optional<std::uint64_t> runs_to_first_violation) {
    return final_table(table_rows(tally), runs_to_first_violation);
}

std::string final_table(const TableRows& table, std::optional<std::uint64_t> runs_to_first_violation) {
    std::vector<Row> rows;
    rows.push_back({});
    rows.back()[0] = table.heading;
    for (std::size_t c = 1; c < column_count; ++c) rows.back()[c] = count_headings[c - 1];
    for (const auto& row : table.rows) rows.push_back(row_of(row.label, row.counts));
    const ClassCounts totals = table.totals();
    rows.push_back(row_of("total", totals));

    // A record that does not say in which runs the claims met gets no such column.
    const std::size_t columns = table.contention_known ? column_count : column_count - 1;
    std::array<std::size_t, column_count> widths{};
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < column_count; ++c) widths[c] = std::max(widths[c], text_columns(row[c]));
    }
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r + 1 == rows.size()) {
            text += std::string(text_columns(format_row(rows[r], widths, columns)) - 1, '-') + "\n";
        }
        text += format_row(rows[r], widths, columns);
    }
    if (totals.other() > 0) {
        text += "other: " + counted(totals[RunClass::SetupFailure], "setup failure") + ", " +
                counted(totals[RunClass::ProductFailure], "product failure") + ", " +
                counted(totals[RunClass::BoundHit], "bound hit") + " (not judged)\n";
    }
    text += table_bound_sentence(table, runs_to_first_violation) + "\n";
    return text;
}

}  // namespace stress
