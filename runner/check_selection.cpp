/*
 * Filters the registry down to the checks of one run, as copies in registry order. A check must
 * pass the name filters, the skip entries, the expected-failure exclusion and the ignored
 * selection in turn, and the first one it fails drops it.
 */
#include "runner/check_selection.hpp"

#include <algorithm>
#include <string_view>

namespace runner {

namespace {

bool name_matches(std::string_view name, std::string_view filter, bool exact) {
    return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

}  // namespace

std::vector<CheckEntry> select_checks(const RunOptions& options, std::span<const CheckEntry> checks) {
    std::vector<CheckEntry> selected;
    for (const CheckEntry& check : checks) {
        const std::string& name = check.descriptor.name;
        const auto matches = [&](const std::string& filter) { return name_matches(name, filter, options.exact); };
        if (!options.filters.empty() && std::none_of(options.filters.begin(), options.filters.end(), matches)) continue;
        // A skip entry beats a filter: with substring matching, filter "io" and skip "io_slow",
        // the check "io_slow_read" is dropped.
        if (std::any_of(options.skip.begin(), options.skip.end(), matches)) continue;
        if (options.exclude_expected_failure && check.descriptor.expected_failure.tag != ExpectedFailure::Tag::No) {
            continue;
        }
        if (options.ignored_selection == IgnoredSelection::Only && !check.descriptor.ignore) continue;
        CheckEntry copy = check;
        // Clearing the flag is what makes an ignored check run, since start_check looks at it.
        // Under Exclude the check stays selected with its flag set and is reported as ignored.
        if (options.ignored_selection != IgnoredSelection::Exclude) copy.descriptor.ignore = false;
        selected.push_back(std::move(copy));
    }
    return selected;
}

}  // namespace runner
