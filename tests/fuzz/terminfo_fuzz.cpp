// Parses any bytes as a compiled terminal description; a description that
// parses is used as the report output would use it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "runner/terminal/terminal.hpp"
#include "runner/terminal/terminfo.hpp"

namespace {

class DiscardingStream final : public runner::TerminalStream {
public:
    platform::Status write_all(std::string_view) override { return platform::success(); }
    platform::Status flush() override { return platform::success(); }
    platform::Status set_console_attributes(std::uint16_t) override { return platform::success(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = runner::parse_terminfo(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    runner::TerminfoTerminal terminal(std::make_unique<DiscardingStream>(), std::move(parsed.value()));
    for (const runner::Colour colour : {runner::RED, runner::BRIGHT_GREEN, runner::Colour{200}}) {
        (void)terminal.fg(colour);
        (void)terminal.reset();
    }
    return 0;
}
