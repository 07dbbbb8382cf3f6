/*
 * Carries the report's bytes to one of two places: straight to standard output, or into a string
 * that can be inspected afterwards. ReportOutput::create gives the first kind, which writes
 * coloured words plain, while the string kind keeps the colour visible as a tag.
 */
#include "runner/report_output.hpp"

#include "platform/console.hpp"

namespace runner {

namespace {

// Writes to standard output; colour is not applied yet.
class StdoutReportOutput final : public ReportOutput {
public:
    platform::Status write_all(std::string_view bytes) override { return platform::write_stdout(bytes); }
    platform::Status flush() override { return platform::success(); }
    platform::Status write_coloured(std::string_view word, Colour, bool) override { return write_plain(word); }
};

}  // namespace

std::unique_ptr<ReportOutput> ReportOutput::create() { return std::make_unique<StdoutReportOutput>(); }

platform::Status StringReportOutput::write_all(std::string_view bytes) {
    text_.append(bytes);
    return platform::success();
}

platform::Status StringReportOutput::write_coloured(std::string_view word, Colour colour, bool coloured) {
    if (coloured) {
        // The colour appears as its number, so "FAILED" in RED becomes <colour:1>FAILED</colour>.
        text_ += "<colour:" + std::to_string(colour) + ">";
        text_.append(word);
        text_ += "</colour>";
    } else {
        text_.append(word);
    }
    return platform::success();
}

}  // namespace runner
