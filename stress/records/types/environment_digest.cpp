#include "stress/records/types/environment_digest.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace stress {

std::string value_hash(std::string_view value) {
    // FNV-1a's 64-bit offset basis and prime: fixed, so a hash means the same everywhere.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : value) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

EnvironmentDigest environment_digest(const std::vector<std::pair<std::string, std::string>>& entries,
                                     const std::vector<std::string>& left_out) {
    EnvironmentDigest digest;
    for (const auto& [name, value] : entries) {
        if (std::find(left_out.begin(), left_out.end(), name) != left_out.end()) continue;
        digest.emplace(name, value_hash(value));  // a name twice: the C library's getenv reads the first
    }
    return digest;
}

std::vector<std::string> environment_differences(const EnvironmentDigest& recorded, const EnvironmentDigest& here) {
    std::vector<std::string> differences;
    auto was = recorded.begin();
    auto is = here.begin();
    // Both are sorted by name: one walk over the two.
    while (was != recorded.end() || is != here.end()) {
        if (is == here.end() || (was != recorded.end() && was->first < is->first)) {
            differences.push_back(was->first + " is not set here");
            ++was;
        } else if (was == recorded.end() || is->first < was->first) {
            differences.push_back(is->first + " is set here but was not in the recorded run");
            ++is;
        } else {
            if (was->second != is->second) differences.push_back(was->first + " has another value here");
            ++was;
            ++is;
        }
    }
    return differences;
}

}  // namespace stress
