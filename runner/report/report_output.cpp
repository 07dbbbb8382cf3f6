#include "runner/report/report_output.hpp"

#include "platform/console.hpp"
#include "runner/terminal/terminal.hpp"
#include "runner/terminal/terminfo.hpp"

namespace runner {

std::unique_ptr<ReportOutput> ReportOutput::create() {
    auto stream = standard_output_stream();
    std::unique_ptr<Terminal> terminal;
    if (auto description = load_terminfo(current_terminfo_environment())) {
        terminal = std::make_unique<TerminfoTerminal>(std::move(stream), std::move(*description));
    } else {
        terminal = std::make_unique<ConsoleTerminal>(std::move(stream), platform::console_screen_attributes());
    }
    return std::make_unique<TerminalReportOutput>(std::move(terminal));
}

TerminalReportOutput::TerminalReportOutput(std::unique_ptr<Terminal> terminal) : terminal_(std::move(terminal)) {}

TerminalReportOutput::~TerminalReportOutput() = default;

platform::Status TerminalReportOutput::write_all(std::string_view bytes) { return terminal_->write_all(bytes); }

platform::Status TerminalReportOutput::flush() { return terminal_->flush(); }

platform::Status TerminalReportOutput::write_coloured(std::string_view word, Colour colour, bool coloured) {
    if (coloured) {
        if (auto applied = terminal_->fg(colour); !applied) return applied.error();
    }
    if (auto written = terminal_->write_all(word); !written) return written;
    if (coloured) {
        if (auto applied = terminal_->reset(); !applied) return applied.error();
    }
    return terminal_->flush();
}

platform::Status StringReportOutput::write_all(std::string_view bytes) {
    text_.append(bytes);
    return platform::success();
}

platform::Status StringReportOutput::write_coloured(std::string_view word, Colour colour, bool coloured) {
    if (coloured) {
        text_ += "<colour:" + std::to_string(colour) + ">";
        text_.append(word);
        text_ += "</colour>";
    } else {
        text_.append(word);
    }
    return platform::success();
}

}  // namespace runner
