#include "stress/run_timing.hpp"

namespace stress {

std::string timing_text(const RunRecord& record) { return "gap " + std::to_string(record.gap.count()) + " ms"; }

std::string replay_command(const Campaign& campaign, const RunRecord& record) {
    const std::string gap = std::to_string(record.gap.count());
    return shell_command({"stream_hook_race_stress", "--product", campaign.product, "--gap", gap + ".." + gap, "-n",
                          "1", "-p", "1", "--keep", "replay"});
}

}  // namespace stress
