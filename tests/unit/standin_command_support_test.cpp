// What the stand-in's commands share: where the agents live, and running a
// tool of the system to its end.
#include "product/standin/command_support.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "product/contract.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/unit/scoped_environment.hpp"

namespace standin {
namespace {

TEST(StandinCommandSupport, TheAgentsLiveUnderDorvHomeWhichMustBeSet) {
    ScopedEnvironment environment;
    environment.set(product::dorv_home_variable, "/tmp/home-x");
    EXPECT_EQ(require_agents_root(), std::filesystem::path("/tmp/home-x") / product::agents_directory);
    environment.remove(product::dorv_home_variable);
    try {
        require_agents_root();
        ADD_FAILURE() << "no DORV_HOME, yet a root";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "DORV_HOME is not set");
    }
}

// The message of what `command` throws; empty when it throws nothing.
std::string thrown_by(const std::vector<std::string>& command) {
    try {
        run_system_tool(command);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(StandinCommandSupport, ASystemToolThatFailsOrCannotRunThrows) {
    shr_test::ScratchFolder home;
    ScopedEnvironment environment;
    environment.set(product::dorv_home_variable, home.text());
    // The stand-in's own stop, for an agent that is not there: it exits 1, saying nothing.
    EXPECT_EQ(thrown_by({SHR_STANDIN, "stop", "nobody"}), std::string(SHR_STANDIN) + " failed");
    const std::string missing = (home.path() / "no-such-tool").string();
    EXPECT_TRUE(thrown_by({missing}).starts_with("cannot run " + missing + ": ")) << thrown_by({missing});
}

}  // namespace
}  // namespace standin
