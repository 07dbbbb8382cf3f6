// The XML report: one document for the whole run on the report output, for
// build servers and other tools that read such reports.
//
// run_start writes the XML declaration; check_result collects a record per
// check in memory; run_finish writes the rest of the document, all on the
// same line, and one final line feed. Attribute values from checks are
// escaped and captured output becomes CDATA text (runner/text/xml_escape.hpp);
// times are seconds in the shortest decimal without exponent
// (runner/text/decimal.hpp). The report has no listing form: its discovery
// operations fail with a not-found error "not yet implemented!".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runner/report/report_output.hpp"
#include "runner/report/reporter.hpp"

namespace runner {

// The classname and name under which a check appears in the document.
struct JunitNames {
    std::string classname;
    std::string name;
};

// By the descriptor's kind:
//   Unit: the name is cut at each "::" (scanning from the left, occurrences
//     not overlapping); the classname is everything before the last cut and
//     the name what follows it; a name without "::" has the program's name
//     as its classname.
//   Integration: "integration" and the whole name.
//   Doc: a name made of two parts joined by " - " gives the first part as the
//     classname and the second as the name, each without surrounding white
//     space; any other name gives "doc" and the whole name.
//   Unknown: "unknown" and the whole name.
JunitNames junit_names(const CheckDescriptor& descriptor, std::string_view program_name);

class JunitReporter final : public Reporter {
public:
    // `program_name`: the classname of a unit check without "::" in its name.
    JunitReporter(std::unique_ptr<ReportOutput> output, std::string program_name);

    IoStatus discovery_start() override;
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view kind_word) override;
    IoStatus discovery_finish(const DiscoveryState& state) override;
    // Writes <?xml version="1.0" encoding="UTF-8"?>, no line feed.
    IoStatus run_start(std::size_t count, std::optional<std::uint64_t> seed) override;
    // Nothing.
    IoStatus check_start(const CheckDescriptor& descriptor) override;
    // Nothing.
    IoStatus check_timeout(const CheckDescriptor& descriptor) override;
    // Keeps the descriptor, the outcome, the execution time (zero when none)
    // and the output for run_finish; writes nothing.
    IoStatus check_result(const CheckDescriptor& descriptor, const CheckOutcome& outcome,
                          std::optional<Duration> exec_time, std::string_view output, const RunState& state) override;
    // Writes <testsuites>, the testsuite with its counts, one testcase per
    // kept record that is not ignored, <system-out/><system-err/>, the closing
    // tags and a line feed; the kept records are gone afterwards. A failed
    // write ends it at once. True when nothing failed.
    platform::Result<bool> run_finish(const RunState& state) override;
    // Writes <report total_time="T" compilation_time="C"></report>.
    IoStatus merged_times(double total_seconds, double compilation_seconds) override;

private:
    struct Record {
        CheckDescriptor descriptor;
        CheckOutcome outcome;
        Duration exec_time;
        std::string output;
    };

    // The testcase element of a record of a check that was not ignored.
    std::string entry(const Record& record, bool show_output) const;

    std::unique_ptr<ReportOutput> output_;
    std::string program_name_;
    std::vector<Record> records_;
};

}  // namespace runner
