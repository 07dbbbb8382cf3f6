/*
 * Translates run stages to names and back; stage_from_name() searches with stage_name(), so the
 * spellings stand in one place.
 */
#include "stress/records/race_stage_names.hpp"

namespace stress {

namespace {

// A stage must be listed here to be read back: one added only to the switch would be written but
// not found.
constexpr race_check::RaceStage all_stages[] = {race_check::RaceStage::Setup,     race_check::RaceStage::Session,
                                                race_check::RaceStage::Send,      race_check::RaceStage::HookCheck,
                                                race_check::RaceStage::Surfacing, race_check::RaceStage::Shutdown,
                                                race_check::RaceStage::Done};

}  // namespace

std::string_view stage_name(race_check::RaceStage stage) {
    switch (stage) {
        case race_check::RaceStage::Setup: return "setup";
        case race_check::RaceStage::Session: return "session";
        case race_check::RaceStage::Send: return "send";
        case race_check::RaceStage::HookCheck: return "hook_check";
        case race_check::RaceStage::Surfacing: return "surfacing";
        case race_check::RaceStage::Shutdown: return "shutdown";
        case race_check::RaceStage::Done: return "done";
    }
    // Reached only by a value without a case above. Reading "unknown" back gives none.
    return "unknown";
}

std::optional<race_check::RaceStage> stage_from_name(std::string_view name) {
    for (const auto stage : all_stages) {
        if (stage_name(stage) == name) return stage;
    }
    return std::nullopt;
}

}  // namespace stress
