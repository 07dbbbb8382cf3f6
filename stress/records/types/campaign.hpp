// What makes a campaign traceable: its id, seed, strategy, command line,
// product, start time and the product's environment, carried by its summary and by each kept run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stress/records/types/environment_digest.hpp"
#include "stress/records/types/gap_range.hpp"

namespace stress {

struct Campaign {
    std::string id;  // "20261216-131500-1a2b3c4d": the start in UTC and 32 random bits
    std::uint64_t seed = 0;
    std::string strategy = "uniform";
    std::string command_line;  // the program and its arguments, quoted for a POSIX shell
    std::string product;       // the product's executable
    std::string started;       // the start in UTC: "2026-12-16T13:15:00Z"
    GapRange gap;
    // The product's environment as the campaign started it; none in records
    // written before it was recorded.
    std::optional<EnvironmentDigest> environment = std::nullopt;
    bool operator==(const Campaign&) const = default;
};

// "2026-12-16T13:15:00Z".
std::string utc_text(std::chrono::system_clock::time_point when);

// "20261216-131500-1a2b3c4d": sorts by start time; the random part tells apart campaigns started at once.
std::string campaign_id(std::chrono::system_clock::time_point when, std::uint32_t random);

// A word as a POSIX shell reads it back: unchanged when it holds only safe
// characters, else in single quotes.
std::string shell_quoted(std::string_view word);

// The words quoted and joined by spaces.
std::string shell_command(const std::vector<std::string>& words);

}  // namespace stress
