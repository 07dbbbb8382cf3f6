// The table printed at the end of a run or a merge: runs by row (gap bucket,
// slice or held call) and kind, the totals, the other kinds spelled out, and
// what the passes prove.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stress/report/gap_tally.hpp"
#include "stress/report/run_rows.hpp"

namespace stress {

// The columns a text takes on a terminal: its characters, not its bytes ("µs").
std::size_t text_columns(std::string_view text);

// The bound sentence of the table's totals; over every judged run, and saying
// so, when the counts do not say in which runs the claims met.
std::string table_bound_sentence(const TableRows& rows,
                                 std::optional<std::uint64_t> runs_to_first_violation = std::nullopt);

// A row of the table's cells: its label, then its counts.
using CellRow = std::vector<std::string>;

// The heading row ("gap ms", "runs", ..., "claims met"), a row per table
// row, and the total row; without the "claims met" column when the counts do
// not say in which runs the claims met.
std::vector<CellRow> table_cells(const TableRows& rows);

// The cells as the console shows them: aligned columns and a rule above the
// total, each line ending with a line feed.
std::string table_text(const TableRows& rows);

// "other: 1 setup failure, 0 product failures, 0 bound hits (not judged)\n",
// or "" when every run was judged.
std::string other_kinds_line(const ClassCounts& totals);

// table_text, other_kinds_line and the bound sentence. Lines end with a line feed; the last line is the bound sentence
// (that of a sample stopped at its first violation when `runs_to_first_violation` is given). The first column is headed
// by the rows' axis ("gap ms", "slice µs", "held call"), the last ("claims met", when the counts say) counts the judged
// runs in which both claims were open at once.
std::string final_table(const TableRows& rows, std::optional<std::uint64_t> runs_to_first_violation = std::nullopt);
// The table of the gap buckets.
std::string final_table(const GapTally& tally, std::optional<std::uint64_t> runs_to_first_violation = std::nullopt);

}  // namespace stress
