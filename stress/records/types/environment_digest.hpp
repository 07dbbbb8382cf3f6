// The product's environment as a campaign records it: the name of each
// variable the product inherits from us and a hash of its value, never the
// value itself (it may hold a secret). A replay compares it with its own, so
// that a run that does not come again under another environment says why it
// may not.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stress {

// Name -> value_hash of its value, sorted by name.
using EnvironmentDigest = std::map<std::string, std::string>;

// The 64-bit FNV-1a hash of the value in 16 lower-case hexadecimal digits:
// the same on every machine, so records compare across them.
std::string value_hash(std::string_view value);

// The digest of the entries, without the variables named in `left_out` (those
// the scenario sets for the product whatever ours hold).
EnvironmentDigest environment_digest(const std::vector<std::pair<std::string, std::string>>& entries,
                                     const std::vector<std::string>& left_out);

// What differs between the recorded run's environment and ours, one text per
// variable in the order of the names: "NAME is not set here", "NAME is set
// here but was not in the recorded run", "NAME has another value here".
std::vector<std::string> environment_differences(const EnvironmentDigest& recorded, const EnvironmentDigest& here);

}  // namespace stress
