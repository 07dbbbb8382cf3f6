#include "runner/check_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_entry.hpp"
#include "runner/options.hpp"

namespace {

using runner::CheckEntry;
using runner::IgnoredSelection;
using runner::RunOptions;

// Names of the selected checks, an ignored one marked with a trailing "!".
std::vector<std::string> selected(const RunOptions& options, const std::vector<CheckEntry>& registry) {
    std::vector<std::string> names;
    for (const CheckEntry& check : runner::select_checks(options, registry)) {
        names.push_back(check.descriptor.name + (check.descriptor.ignore ? "!" : ""));
    }
    return names;
}

TEST(SelectChecks, NamesAndKinds) {
    const std::vector<CheckEntry> registry = {
        entry("alpha_one"),
        entry("alpha_two", true),
        entry("beta", false, runner::ExpectedFailure::yes()),
        entry("gamma", true, runner::ExpectedFailure::with_text("boom")),
        entry("stream_and_hook_check_deliver_exactly_once"),
    };
    using Names = std::vector<std::string>;
    const auto with = [](auto change) {
        RunOptions options;
        change(options);
        return options;
    };
    const struct {
        RunOptions options;
        Names expected;
    } cases[] = {
        {with([](RunOptions&) {}),
         {"alpha_one", "alpha_two!", "beta", "gamma!", "stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) { o.filters = {"deliver"}; }), {"stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) {
             o.filters = {"deliver"};
             o.exact = true;
         }),
         {}},
        {with([](RunOptions& o) {
             o.filters = {"stream_and_hook_check_deliver_exactly_once"};
             o.exact = true;
         }),
         {"stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) { o.skip = {"hook"}; }), {"alpha_one", "alpha_two!", "beta", "gamma!"}},
        {with([](RunOptions& o) { o.filters = {""}; }),
         {"alpha_one", "alpha_two!", "beta", "gamma!", "stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) {
             o.filters = {""};
             o.exact = true;
         }),
         {}},
        {with([](RunOptions& o) {
             o.filters = {"beta", "one"};
         }),
         {"alpha_one", "beta"}},
        {with([](RunOptions& o) {
             o.filters = {"alpha"};
             o.skip = {"two"};
         }),
         {"alpha_one"}},
        {with([](RunOptions& o) { o.filters = {"ALPHA"}; }), {}},
        {with([](RunOptions& o) {
             o.skip = {"alpha", "beta"};
             o.exact = true;
         }),
         {"alpha_one", "alpha_two!", "gamma!", "stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) { o.exclude_expected_failure = true; }),
         {"alpha_one", "alpha_two!", "stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) {
             o.ignored_selection = IgnoredSelection::Include;
             o.filters = {"a"};
         }),
         {"alpha_one", "alpha_two", "beta", "gamma", "stream_and_hook_check_deliver_exactly_once"}},
        {with([](RunOptions& o) { o.ignored_selection = IgnoredSelection::Only; }), {"alpha_two", "gamma"}},
        {with([](RunOptions& o) {
             o.ignored_selection = IgnoredSelection::Only;
             o.exclude_expected_failure = true;
         }),
         {"alpha_two"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(selected(cases[i].options, registry), cases[i].expected) << "case " << i;
    }
    EXPECT_TRUE(registry[1].descriptor.ignore) << "the registry itself is never changed";
}

}  // namespace
