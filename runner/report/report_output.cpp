/*
 * Passes report text to standard output, at first through a bare stream and, once a word has to be
 * coloured, through a terminal built around that same stream. Writes and flushes pick whichever of
 * the two holds the stream at the moment. A second output gathers the text in a string instead.
 */
#include "runner/report/report_output.hpp"

#include "platform/console.hpp"
#include "runner/terminal/terminal.hpp"
#include "runner/terminal/terminfo.hpp"

namespace runner {

std::unique_ptr<ReportOutput> ReportOutput::create() {
    return std::make_unique<TerminalReportOutput>(
        standard_output_stream(), [](std::unique_ptr<TerminalStream> stream) -> std::unique_ptr<Terminal> {
            // This runs at the first coloured word, not when the output is created; the console is
            // used when no description loads.
            if (auto description = load_terminfo(current_terminfo_environment())) {
                return std::make_unique<TerminfoTerminal>(std::move(stream), std::move(*description));
            }
            return std::make_unique<ConsoleTerminal>(std::move(stream), platform::console_screen_attributes());
        });
}

TerminalReportOutput::TerminalReportOutput(std::unique_ptr<TerminalStream> stream, TerminalMaker make_terminal)
    : stream_(std::move(stream)), make_terminal_(std::move(make_terminal)) {}

TerminalReportOutput::~TerminalReportOutput() = default;

Terminal& TerminalReportOutput::terminal() {
    // The move leaves stream_ null for good, so the other methods must test terminal_ before they
    // touch stream_.
    if (!terminal_) terminal_ = make_terminal_(std::move(stream_));
    return *terminal_;
}

platform::Status TerminalReportOutput::write_all(std::string_view bytes) {
    return terminal_ ? terminal_->write_all(bytes) : stream_->write_all(bytes);
}

platform::Status TerminalReportOutput::flush() { return terminal_ ? terminal_->flush() : stream_->flush(); }

platform::Status TerminalReportOutput::write_coloured(std::string_view word, Colour colour, bool coloured) {
    // This path must not call terminal(), which would build the terminal for plain text.
    if (!coloured) {
        if (auto written = write_all(word); !written) return written;
        return flush();
    }
    Terminal& colouring = terminal();
    if (auto applied = colouring.fg(colour); !applied) return applied.error();
    if (auto written = colouring.write_all(word); !written) return written;
    // Resetting before the flush sends the end of the colour out together with the word.
    if (auto applied = colouring.reset(); !applied) return applied.error();
    return colouring.flush();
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
