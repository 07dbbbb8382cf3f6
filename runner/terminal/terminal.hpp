// The terminals that colour words of the report output: one that writes the
// escape sequences of a terminal description, and one that sets the text
// attributes of a console.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/error.hpp"
#include "runner/terminal/colour.hpp"
#include "runner/terminal/terminfo.hpp"

namespace runner {

// Where a terminal's bytes go: standard output in the program, a recorder in tests.
class TerminalStream {
public:
    virtual ~TerminalStream() = default;
    virtual platform::Status write_all(std::string_view bytes) = 0;
    virtual platform::Status flush() = 0;
    // Sets the stream's console text attribute word; fails where it is no console.
    virtual platform::Status set_console_attributes(std::uint16_t attributes) = 0;
};

// The process's standard output.
std::unique_ptr<TerminalStream> standard_output_stream();

class Terminal {
public:
    explicit Terminal(std::unique_ptr<TerminalStream> stream) : stream_(std::move(stream)) {}
    virtual ~Terminal() = default;

    // Pass the bytes through unchanged.
    platform::Status write_all(std::string_view bytes) { return stream_->write_all(bytes); }
    platform::Status flush() { return stream_->flush(); }

    // Switch the foreground colour on, or every attribute back to the default;
    // each tells whether anything was applied.
    virtual platform::Result<bool> fg(Colour colour) = 0;
    virtual platform::Result<bool> reset() = 0;

protected:
    TerminalStream& stream() { return *stream_; }

private:
    std::unique_ptr<TerminalStream> stream_;
};

// Writes the escape sequences of a description. It colours only when the
// description has "setaf" and "setab"; a bright colour (8 to 15) the terminal
// lacks falls back to its plain form. `reset` writes the first of "sgr0",
// "sgr" and "op" that is present. An expansion error is an error of kind
// InvalidData with the expansion's message.
class TerminfoTerminal final : public Terminal {
public:
    TerminfoTerminal(std::unique_ptr<TerminalStream> stream, TermInfo description);

    platform::Result<bool> fg(Colour colour) override;
    platform::Result<bool> reset() override;

    // The number of colours it can show.
    std::uint32_t colours() const { return colours_; }

private:
    TermInfo description_;
    std::uint32_t colours_;
};

// Sets the console's text attribute for every change: standard output is
// flushed first, so text already written keeps the colour it was written in.
// The defaults come from the screen buffer's attribute word, or are white on
// black without one. Never fails.
class ConsoleTerminal final : public Terminal {
public:
    ConsoleTerminal(std::unique_ptr<TerminalStream> stream, std::optional<std::uint16_t> screen_attributes);

    platform::Result<bool> fg(Colour colour) override;
    platform::Result<bool> reset() override;

private:
    void apply();

    Colour default_foreground_, default_background_;
    Colour foreground_, background_;
};

// The console attribute word for a colour pair: each colour's low three bits
// mapped to the console's red, green and blue bits, plus the intensity bit
// for a colour above 7.
std::uint16_t console_attributes(Colour foreground, Colour background);

}  // namespace runner
