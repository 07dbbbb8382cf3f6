// Where every report goes: standard output, passed through unchanged, with
// single words coloured for the console reports.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "runner/terminal/colour.hpp"

namespace runner {

class ReportOutput {
public:
    virtual ~ReportOutput() = default;

    // The output for a run or a listing, on standard output: a terminal
    // described by the terminfo description that TERM names (or the built-in
    // one for a mintty console), else the console.
    static std::unique_ptr<ReportOutput> create();

    // Writes every byte (a write that accepts nothing fails with "failed to write whole buffer").
    virtual platform::Status write_all(std::string_view bytes) = 0;
    virtual platform::Status flush() = 0;
    // With `coloured`: the colour on, the word, the colour off, flush; without: the word, flush.
    virtual platform::Status write_coloured(std::string_view word, Colour colour, bool coloured) = 0;

    // Writes the text and flushes.
    platform::Status write_plain(std::string_view text) {
        auto written = write_all(text);
        if (!written) return written;
        return flush();
    }
};

class Terminal;
class TerminalStream;

// Builds the terminal that colours words around the stream it is given.
using TerminalMaker = std::function<std::unique_ptr<Terminal>(std::unique_ptr<TerminalStream>)>;

// Standard output through a terminal: what `ReportOutput::create` makes. A
// coloured word is fg(colour), the word, reset(), flush; the first error ends it.
// The terminal is made at the first word that is to be coloured, so a run or a
// listing without colour never reads a terminal description.
class TerminalReportOutput final : public ReportOutput {
public:
    TerminalReportOutput(std::unique_ptr<TerminalStream> stream, TerminalMaker make_terminal);
    ~TerminalReportOutput() override;

    platform::Status write_all(std::string_view bytes) override;
    platform::Status flush() override;
    platform::Status write_coloured(std::string_view word, Colour colour, bool coloured) override;

private:
    Terminal& terminal();

    std::unique_ptr<TerminalStream> stream_;  // until the terminal takes it
    TerminalMaker make_terminal_;
    std::unique_ptr<Terminal> terminal_;
};

// An output that keeps what is written, for tests; colour shows as "<colour:N>word</colour>".
class StringReportOutput final : public ReportOutput {
public:
    platform::Status write_all(std::string_view bytes) override;
    platform::Status flush() override { return platform::success(); }
    platform::Status write_coloured(std::string_view word, Colour colour, bool coloured) override;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace runner
