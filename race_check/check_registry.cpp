#include "race_check/check_registry.hpp"

#include "race_check/stream_hook_race.hpp"

namespace race_check {

namespace {

// The check as its reports present it: defined in `tests\stream_hook_race`,
// its name spanning line 117, columns 4 to 46, an integration check. The
// values are fixed rather than taken from this C++ file so that the listing,
// every report format and the check's failure messages name the same place
// on every OS and in every build.
runner::CheckDescriptor race_descriptor() {
    runner::CheckDescriptor d;
    d.name = "stream_and_hook_check_deliver_exactly_once";
    d.source_path = "tests\\stream_hook_race";
    d.start_line = 117;
    d.start_col = 4;
    d.end_line = 117;
    d.end_col = 46;
    d.kind = runner::CheckKind::Integration;
    return d;
}

// The scenario returns nothing, which always counts as success; it fails only by raising.
std::optional<std::string> run_race_check() {
    stream_and_hook_check_deliver_exactly_once();
    return std::nullopt;
}

// Kept in ascending order of name.
const runner::CheckEntry entries[] = {{race_descriptor(), run_race_check}};

}  // namespace

runner::Registry check_registry() { return entries; }

}  // namespace race_check
