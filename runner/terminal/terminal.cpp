/*
 * Colours report words in two ways behind one interface. TerminfoTerminal expands the strings of a
 * terminal description and writes them among the text, while ConsoleTerminal remembers a colour
 * pair and sets it as the console's attribute word. Each works through the stream it owns, and
 * standard_output_stream supplies the one for standard output.
 */
#include "runner/terminal/terminal.hpp"

#include <array>

#include "platform/console.hpp"
#include "runner/terminal/tparm.hpp"

namespace runner {

namespace {

// Colour numbers order red, green, blue as bits 1, 2, 4; the console the other
// way round. The table is its own inverse.
constexpr std::array<std::uint16_t, 8> CONSOLE_BITS{0, 4, 2, 6, 1, 5, 3, 7};

class StandardOutputStream final : public TerminalStream {
public:
    platform::Status write_all(std::string_view bytes) override { return platform::write_stdout(bytes); }
    // Standard output is written unbuffered.
    platform::Status flush() override { return platform::success(); }
    platform::Status set_console_attributes(std::uint16_t attributes) override {
        return platform::set_console_attributes(attributes);
    }
};

// The colour of one four-bit half of a console attribute word.
Colour colour_of_console_bits(unsigned bits) { return CONSOLE_BITS[bits & 7] + ((bits & 8) != 0 ? 8 : 0); }

// The pointer refers into the description and is valid only as long as that entry exists; null
// means the capability is absent.
const std::string* find_string(const TermInfo& description, std::string_view name) {
    const auto found = description.strings.find(name);
    return found == description.strings.end() ? nullptr : &found->second;
}

// A count of 0 switches colouring off, since fg then finds every colour out of range. It results
// from a missing "setaf", "setab" or "colors".
std::uint32_t colour_count(const TermInfo& description) {
    if (!find_string(description, "setaf") || !find_string(description, "setab")) return 0;
    const auto colors = description.numbers.find("colors");
    return colors == description.numbers.end() ? 0 : colors->second;
}

}  // namespace

std::unique_ptr<TerminalStream> standard_output_stream() { return std::make_unique<StandardOutputStream>(); }

// The foreground fills the low four bits and the background the next four. BRIGHT_RED on BLUE
// gives 4 + 8 for the foreground and 1 << 4 for the background, 28 in all.
std::uint16_t console_attributes(Colour foreground, Colour background) {
    return static_cast<std::uint16_t>(CONSOLE_BITS[foreground & 7] | (foreground > 7 ? 8 : 0) |
                                      CONSOLE_BITS[background & 7] << 4 | (background > 7 ? 128 : 0));
}

// The count is read from the member, as the parameter has been moved from by then. This needs
// description_ to stay declared before colours_.
TerminfoTerminal::TerminfoTerminal(std::unique_ptr<TerminalStream> stream, TermInfo description)
    : Terminal(std::move(stream)), description_(std::move(description)), colours_(colour_count(description_)) {}

platform::Result<bool> TerminfoTerminal::fg(Colour colour) {
    // With 8 colours, BRIGHT_RED (9) becomes RED (1); with 16 it stays 9.
    if (colour >= 8 && colour < 16 && colour >= colours_) colour -= 8;
    const auto* setaf = find_string(description_, "setaf");
    // False means that nothing was written, which callers can tell apart from an error.
    if (colour >= colours_ || setaf == nullptr) return false;
    const std::array<std::int32_t, 1> parameters{static_cast<std::int32_t>(colour)};
    auto sequence = expand_capability(*setaf, parameters);
    if (!sequence) return sequence.error();
    auto written = write_all(sequence.value());
    if (!written) return written.error();
    return true;
}

platform::Result<bool> TerminfoTerminal::reset() {
    // Tried in order of preference: "sgr0" turns off all attributes, while "op" restores only the
    // colours. An expansion error in the first one found is returned without trying the rest.
    for (const char* name : {"sgr0", "sgr", "op"}) {
        const auto* capability = find_string(description_, name);
        if (capability == nullptr) continue;
        auto sequence = expand_capability(*capability);
        if (!sequence) return sequence.error();
        auto written = write_all(sequence.value());
        if (!written) return written.error();
        return true;
    }
    return false;
}

// The low half of the attribute word is the foreground and the next four bits the background, so
// 0x07 gives WHITE on BLACK. The defaults must stay declared before the current colours, which are
// copied from them.
ConsoleTerminal::ConsoleTerminal(std::unique_ptr<TerminalStream> stream, std::optional<std::uint16_t> screen_attributes)
    : Terminal(std::move(stream)),
      default_foreground_(screen_attributes ? colour_of_console_bits(*screen_attributes) : WHITE),
      default_background_(screen_attributes ? colour_of_console_bits(*screen_attributes >> 4) : BLACK),
      foreground_(default_foreground_),
      background_(default_background_) {}

// Keeps the current background. The result is true even when the stream is no console, because
// apply discards that error.
platform::Result<bool> ConsoleTerminal::fg(Colour colour) {
    foreground_ = colour;
    apply();
    return true;
}

platform::Result<bool> ConsoleTerminal::reset() {
    foreground_ = default_foreground_;
    background_ = default_background_;
    apply();
    return true;
}

void ConsoleTerminal::apply() {
    // Neither result matters: a flush error shows in the next write, and on a
    // stream that is no console the attribute has nothing to change.
    (void)stream().flush();
    (void)stream().set_console_attributes(console_attributes(foreground_, background_));
}

}  // namespace runner
