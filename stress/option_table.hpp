// The stress program's options, one row each: its names, what it does with
// its argument, and the modes it means something in. The command line is read
// through this table alone, so a new option is a new row.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "stress/options.hpp"

namespace stress {

// What a command line asks for: campaign runs, a merge of summaries, or the
// replay of one recorded run.
enum class Mode : unsigned char { run, merge, replay };

// A set of modes.
class Modes {
public:
    constexpr Modes(std::initializer_list<Mode> modes) {
        for (const Mode mode : modes) bits_ |= bit(mode);
    }
    constexpr bool contains(Mode mode) const { return (bits_ & bit(mode)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }

private:
    static constexpr unsigned bit(Mode mode) { return 1U << static_cast<unsigned>(mode); }
    unsigned bits_ = 0;
};

// Parses an option's value into the options, or says why it cannot; `name` is
// the option's long name, which the message gives.
using ValueSetter = std::optional<UsageError> (*)(StressOptions& options, std::string_view name,
                                                  const std::string& value);
// A switch sets this field.
using SwitchField = bool StressOptions::*;
// The options that the reading itself acts on: help before anything else is
// read, and merge, after which an argument that is no option is a summary file.
enum class CommandWord { help, merge };

// An option takes a value exactly when it has a ValueSetter.
using OptionAction = std::variant<SwitchField, ValueSetter, CommandWord>;

struct StressOption {
    std::string_view long_name;   // "--runs"
    std::string_view short_name;  // "-n"; empty: none
    OptionAction action;
    Modes modes;  // where it means something; elsewhere it is refused
};

// Every option, in the order their refusals are looked for: where several
// options mean nothing, the first row's is named.
std::span<const StressOption> stress_option_table();

// The row whose long or short name is `argument`, if any.
const StressOption* find_stress_option(std::string_view argument);

bool takes_value(const StressOption& option);

// The most --parallel accepts, and the bound on its default. Each scenario
// holds two children at most (the listener and one command), with their pipes
// and reader threads: 64 at once stays well inside the usual limit of 1,024
// open descriptors.
inline constexpr unsigned most_parallel = 64;

// "90s", "10m", "2h": a whole number above 0 and a unit.
std::optional<std::chrono::seconds> parse_duration(const std::string& text);
// The most --timeout accepts, as CHECK_CHILD_TIMEOUT.
inline constexpr std::uint64_t longest_timeout_seconds = 1'000'000;

// "MIN..MAX" in whole milliseconds, MIN not above MAX.
std::optional<GapRange> parse_gap_range(const std::string& text);

}  // namespace stress
