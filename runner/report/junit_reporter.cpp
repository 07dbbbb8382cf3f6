/*
 * Holds back every result until the run ends, because the opening testsuite tag carries totals
 * that are known only then. The start of the run writes the declaration, each result is copied
 * into a record, and the finish takes all the records and writes them as testcase elements between
 * the opening and closing tags. Each element gets its classname and name from the check's kind and
 * name, and its body from the outcome. The start has to come before the finish for the document to
 * begin with its declaration.
 */
#include "runner/report/junit_reporter.hpp"

#include <array>
#include <utility>

#include "runner/text/decimal.hpp"
#include "runner/text/utf8.hpp"
#include "runner/text/xml_escape.hpp"

namespace runner {

namespace {

// The UTF-8 forms of the characters with the Unicode White_Space property.
constexpr std::array<std::string_view, 25> WHITE_SPACE = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// Removes whole encoded characters from both ends; text made up of white space alone becomes
// empty.
std::string trimmed(std::string_view text) {
    // One pass over the table is not enough, since removing one character can expose another that
    // was already tried. For a space, a tab and "a", the first pass removes the space, the second
    // the tab, and the third finds nothing and ends the loop.
    for (bool cut = true; cut;) {
        cut = false;
        for (const std::string_view space : WHITE_SPACE) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                cut = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                cut = true;
            }
        }
    }
    return std::string(text);
}

// The leading space lets calls be joined directly after the element name. Only the value is
// escaped, so the key must already be a valid attribute name.
std::string attribute(std::string_view key, std::string_view value) {
    std::string out = " ";
    out += key;
    out += "=\"";
    append_xml_attribute(out, value);
    out += '"';
    return out;
}

platform::OsError not_implemented() {
    return platform::OsError{"", 0, "not yet implemented!", platform::ErrorKind::NotFound};
}

}  // namespace

JunitNames junit_names(const CheckDescriptor& descriptor, std::string_view program_name) {
    const std::string& name = descriptor.name;
    switch (descriptor.kind) {
        case CheckKind::Unit: {
            std::size_t last = std::string::npos;
            // Resuming two characters on keeps matches from overlapping, which a search from the
            // right would not do: "a:::b" is cut into "a" and ":b", not "a:" and "b".
            for (std::size_t found = name.find("::"); found != std::string::npos; found = name.find("::", found + 2))
                last = found;
            if (last == std::string::npos) return {std::string(program_name), name};
            // For "a::b::c" the last cut is at 4, giving "a::b" and "c".
            return {name.substr(0, last), name.substr(last + 2)};
        }
        case CheckKind::Integration: return {"integration", name};
        case CheckKind::Doc: {
            const std::size_t cut = name.find(" - ");
            // The second search starts past the three characters of the first separator. "a - b"
            // gives "a" and "b", while "a - b - c" has a second separator and keeps its whole name
            // under "doc".
            if (cut == std::string::npos || name.find(" - ", cut + 3) != std::string::npos) return {"doc", name};
            return {trimmed(std::string_view(name).substr(0, cut)), trimmed(std::string_view(name).substr(cut + 3))};
        }
        case CheckKind::Unknown: break;
    }
    return {"unknown", name};
}

JunitReporter::JunitReporter(std::unique_ptr<ReportOutput> output, std::string program_name)
    : output_(std::move(output)), program_name_(std::move(program_name)) {}

IoStatus JunitReporter::discovery_start() { return not_implemented(); }

IoStatus JunitReporter::check_discovered(const CheckDescriptor&, std::string_view) { return not_implemented(); }

IoStatus JunitReporter::discovery_finish(const DiscoveryState&) { return not_implemented(); }

IoStatus JunitReporter::run_start(std::size_t, std::optional<std::uint64_t>) {
    return output_->write_all(R"(<?xml version="1.0" encoding="UTF-8"?>)");
}

IoStatus JunitReporter::check_start(const CheckDescriptor&) { return platform::success(); }

IoStatus JunitReporter::check_timeout(const CheckDescriptor&) { return platform::success(); }

IoStatus JunitReporter::check_result(const CheckDescriptor& descriptor, const CheckOutcome& outcome,
                                     std::optional<Duration> exec_time, std::string_view output, const RunState&) {
    // The output is a view, so it is copied into a string that can outlive this call.
    records_.push_back({descriptor, outcome, exec_time.value_or(Duration::zero()), std::string(output)});
    return platform::success();
}

std::string JunitReporter::entry(const Record& record, bool show_output) const {
    using Kind = CheckOutcome::Kind;
    const Kind kind = record.outcome.kind;
    const JunitNames names = junit_names(record.descriptor, program_name_);
    if (kind == Kind::Measured) {
        // A benchmark's time is the sum from its summary, not the execution time kept in the
        // record, and its captured output is left out.
        return "<testcase" + attribute("classname", "benchmark::" + names.classname) + attribute("name", names.name) +
               " time=\"" + plain_decimal(record.outcome.bench.sum) + "\" />";
    }

    // The start tag is left unclosed here; each ending below has to supply "/>" or ">" itself.
    std::string out = "<testcase" + attribute("classname", names.classname) + attribute("name", names.name) +
                      " time=\"" + seconds_decimal(record.exec_time) + "\"";
    // Called only on the paths that show output, so the decoding is not done for the others.
    const auto system_out = [&] { return "<system-out>" + cdata_text(to_utf8_lossy(record.output)) + "</system-out>"; };
    if (kind == Kind::Ok) {
        if (record.output.empty() || !show_output) return out + "/>";
        return out + ">" + system_out() + "</testcase>";
    }
    // A check that ran past its time limit is reported without its output.
    if (kind == Kind::TimeLimitExceeded) return out + "><failure type=\"timeout\"/></testcase>";

    // Only the two failure kinds may get this far. An ignored record would be written as a
    // failure, which is why run_finish skips those before calling entry.
    if (kind == Kind::FailedWithMessage)
        out += "><failure" + attribute("message", record.outcome.message) + " type=\"assert\"/>";
    else
        out += "><failure type=\"assert\"/>";
    // Output of a failed check is written whatever show_output says.
    if (!record.output.empty()) out += system_out();
    return out + "</testcase>";
}

platform::Result<bool> JunitReporter::run_finish(const RunState& state) {
    // Taking the records out before the first write leaves the member empty even when a write
    // fails.
    const std::vector<Record> records = std::exchange(records_, {});
    // The counts come from the run state, not from the records. With 5 checks selected and
    // finished, 1 of them ignored, tests is 5 and skipped is 1, but four testcase elements follow.
    const std::string start =
        "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
        std::to_string(state.failed) + "\" tests=\"" + std::to_string(state.total) + "\" skipped=\"" +
        std::to_string(state.ignored) + "\" >";
    if (auto written = output_->write_all(start); !written) return written.error();
    for (const Record& record : records) {
        if (record.outcome.kind == CheckOutcome::Kind::Ignored) continue;  // counted in skipped only
        if (auto written = output_->write_all(entry(record, state.show_output)); !written) return written.error();
    }
    if (auto written = output_->write_all("<system-out/><system-err/></testsuite></testsuites>\n"); !written)
        return written.error();
    return state.failed == 0;
}

IoStatus JunitReporter::merged_times(double total_seconds, double compilation_seconds) {
    return output_->write_all("<report total_time=\"" + plain_decimal(total_seconds) + "\" compilation_time=\"" +
                              plain_decimal(compilation_seconds) + "\"></report>");
}

}  // namespace runner
