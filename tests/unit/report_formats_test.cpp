// Every report format through the same passing and failing run, driven
// through run_checks with an output the test reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/option_table.hpp"
#include "runner/options.hpp"
#include "runner/report/report_output.hpp"
#include "runner/runner_main.hpp"
#include "scoped_environment.hpp"

namespace runner {
namespace {

CheckEntry unit_check(std::string name, std::optional<std::string> error) {
    CheckEntry entry;
    entry.descriptor.name = std::move(name);
    entry.descriptor.kind = CheckKind::Unit;
    // An empty result counts as a pass and a text as a failure. The lambda keeps its own copy of
    // the error, so the entry stays usable after this function returns.
    entry.function = [error] { return error; };
    return entry;
}

const CheckEntry PASSING_RUN[] = {unit_check("alpha", std::nullopt)};
// The reports name the failing check, but "went wrong" appears in none of the expected texts
// below.
const CheckEntry FAILING_RUN[] = {unit_check("alpha", std::nullopt), unit_check("beta", "went wrong")};

// The report with its times (the only fields that vary) masked as T.
std::string masked(std::string report) {
    // Each pattern fits one notation: the closing sentence of the plain reports, the JSON field
    // and the XML attribute. "finished in 0.01s" becomes "finished in T", for example; a time
    // written in another shape stays as it is and fails the comparison.
    report = std::regex_replace(report, std::regex(R"(finished in \d+\.\d+s)"), "finished in T");
    report = std::regex_replace(report, std::regex(R"("exec_time": [0-9.e-]+)"), R"("exec_time": T)");
    return std::regex_replace(report, std::regex(R"( time="[^"]*")"), R"( time="T")");
}

// Hands everything to an output the test keeps: run_checks owns, and ends
// with the run, the output it is given.
class ForwardingOutput final : public ReportOutput {
public:
    // Only a reference is kept, so the target must outlive the run. The calls go on unchanged,
    // results included, and the target alone decides what a colour does to the text.
    explicit ForwardingOutput(ReportOutput& target) : target_(target) {}
    platform::Status write_all(std::string_view bytes) override { return target_.write_all(bytes); }
    platform::Status flush() override { return target_.flush(); }
    platform::Status write_coloured(std::string_view word, Colour colour, bool coloured) override {
        return target_.write_coloured(word, colour, coloured);
    }

private:
    ReportOutput& target_;
};

struct Report {
    bool passed = false;
    std::string report;
};

Report run(ReportFormat format, Registry registry) {
    RunOptions options;
    options.format = format;
    options.color = ColorChoice::Never;
    // With one thread alpha is reported before beta, which the expected texts rely on.
    options.test_threads = 1;
    // Declared outside the run because run_checks destroys the output it is given; the text is
    // read from here afterwards.
    StringReportOutput written;
    const auto result =
        run_checks(options, CheckProgram{"format_table", registry}, std::make_unique<ForwardingOutput>(written));
    EXPECT_TRUE(result) << result.error().describe();
    // A run that could not be carried out counts as not passed. The expectation above has already
    // reported it, and whatever was written is still returned for the test's messages.
    return {result && result.value(), masked(written.text())};
}

// Every format the command line offers (the values of --format in the option
// table), as the parser reads them.
std::vector<ReportFormat> offered_formats() {
    // Set before the table is read and the parser is called, and kept in a local object that lives
    // until the function returns.
    ScopedEnvironment environment;
    environment.set(ADMISSION_VARIABLE, "1");
    const auto table = option_table();
    const auto row = std::find_if(table.begin(), table.end(), [](const auto& o) { return o.long_name == "format"; });
    std::vector<ReportFormat> offered;
    // A missing row gives an empty list, which the test reports as a failure of its own.
    if (row == table.end()) return offered;
    std::string_view names = row->argument;
    while (!names.empty()) {
        const std::string_view name = names.substr(0, names.find('|'));
        // Takes off the name and the bar after it. For "a|bc" the first pass removes 2 characters
        // and leaves "bc"; the last name has no bar, so the minimum removes 2 and not 3, as
        // removing more than the view holds is undefined.
        names.remove_prefix(std::min(names.size(), name.size() + 1));
        const ParseResult parsed =
            parse_command_line({"program", "-Zunstable-options", "--format=" + std::string(name)});
        // A name the parser refuses is reported here and skipped, so the remaining names are still
        // tried.
        EXPECT_TRUE(std::holds_alternative<RunOptions>(parsed)) << name;
        if (const auto* options = std::get_if<RunOptions>(&parsed)) offered.push_back(options->format);
    }
    return offered;
}

TEST(ReportFormats, PassingAndFailingRunInEveryFormat) {
    // The expected texts are complete reports after masking, so a changed space or line feed
    // counts as a difference. In both plain formats the first "failures:" heading has nothing
    // under it, and the second lists the names.
    const struct {
        ReportFormat format;
        std::string passing;
        std::string failing;
    } formats[] = {
        {ReportFormat::Pretty,
         "\nrunning 1 test\ntest alpha ... ok\n\n"
         "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in T\n\n",
         "\nrunning 2 tests\ntest alpha ... ok\ntest beta ... FAILED\n\nfailures:\n\nfailures:\n    beta\n\n"
         "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in T\n\n"},
        {ReportFormat::Terse,
         "\nrunning 1 test\n.\n"
         "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in T\n\n",
         "\nrunning 2 tests\n. 1/2\nbeta --- FAILED\n\nfailures:\n\nfailures:\n    beta\n\n"
         "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in T\n\n"},
        {ReportFormat::Json,
         "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"alpha\" }\n"
         "{ \"type\": \"test\", \"name\": \"alpha\", \"event\": \"ok\" }\n"
         "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, \"measured\": 0, "
         "\"filtered_out\": 0, \"exec_time\": T }\n",
         "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"alpha\" }\n"
         "{ \"type\": \"test\", \"name\": \"alpha\", \"event\": \"ok\" }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"beta\" }\n"
         "{ \"type\": \"test\", \"name\": \"beta\", \"event\": \"failed\" }\n"
         "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 1, \"ignored\": 0, \"measured\": 0, "
         "\"filtered_out\": 0, \"exec_time\": T }\n"},
        // A unit check without "::" in its name has the program's name as its classname.
        {ReportFormat::Junit,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
         "errors=\"0\" failures=\"0\" tests=\"1\" skipped=\"0\" >"
         "<testcase classname=\"format_table\" name=\"alpha\" time=\"T\"/>"
         "<system-out/><system-err/></testsuite></testsuites>\n",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
         "errors=\"0\" failures=\"1\" tests=\"2\" skipped=\"0\" >"
         "<testcase classname=\"format_table\" name=\"alpha\" time=\"T\"/>"
         "<testcase classname=\"format_table\" name=\"beta\" time=\"T\"><failure type=\"assert\"/></testcase>"
         "<system-out/><system-err/></testsuite></testsuites>\n"},
    };
    for (const auto& f : formats) {
        // Every call of run starts with a fresh output, so no report carries text over from the
        // one before.
        const Report passing = run(f.format, PASSING_RUN);
        EXPECT_TRUE(passing.passed) << passing.report;
        EXPECT_EQ(passing.report, f.passing);
        const Report failing = run(f.format, FAILING_RUN);
        EXPECT_FALSE(failing.passed) << failing.report;
        EXPECT_EQ(failing.report, f.failing);
    }
    // A format the command line offers without a row above fails here.
    const std::vector<ReportFormat> offered = offered_formats();
    // Without this check an empty list would let the loop below pass without comparing anything.
    EXPECT_FALSE(offered.empty()) << "the option table names no format";
    for (const ReportFormat format : offered) {
        // Rows are matched by the parsed value and not by the name on the command line, so two
        // names for one format would share a row.
        const bool has_row =
            std::any_of(std::begin(formats), std::end(formats), [&](const auto& f) { return f.format == format; });
        EXPECT_TRUE(has_row) << "format " << static_cast<int>(format) << " has no row";
    }
}

}  // namespace
}  // namespace runner
