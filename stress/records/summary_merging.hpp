// Merging the summaries of several shards' --json files into one.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "stress/report/summary.hpp"

namespace stress {

// A shard's summary and the file it came from, for messages.
struct Shard {
    std::string file;
    Summary summary;
};

// The shards' summaries added up; an error naming the files and values at
// fault when a campaign comes twice or the strategies or gap ranges differ.
// `warnings` gets a line when the products differ.
std::variant<Summary, std::string> merge_summaries(const std::vector<Shard>& shards,
                                                   std::vector<std::string>& warnings);

}  // namespace stress
