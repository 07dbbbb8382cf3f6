// The stand-in's fault selector: each name the faults are known by, and a
// name it does not know, which fails the stand-in's every command.
#include "product/standin/fault.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/process/child.hpp"
#include "platform/process/pipe_end.hpp"

namespace standin {
namespace {

// The empty name selects no fault, but the word none is not a name for that: the next test expects
// it to be refused.
TEST(StandinFault, NamesSelectTheirFault) {
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {
        {"", Fault::None},
        {"duplicate", Fault::Duplicate},
        {"info-late", Fault::InfoLate},
        {"send-kills-parent", Fault::SendKillsParent},
        {"hook-flood-err", Fault::HookFloodErr},
        {"stop-hang", Fault::StopHang},
        {"racy", Fault::Racy},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_fault(c.name), c.fault) << c.name;
}

TEST(StandinFault, ANameItDoesNotKnowIsAnError) {
    // Near misses: a misspelling, another case, a trailing space, a word for no fault and the
    // beginning of a longer name. The match must therefore be exact and cover the whole name.
    for (const char* name : {"dupliate", "Racy", "racy ", "none", "send"}) {
        try {
            parse_fault(name);
            // Reached when parse_fault returns instead of throwing. ADD_FAILURE does not end the
            // test, so the remaining names are still tried.
            ADD_FAILURE() << name << " was taken for a fault";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), "QUARN_STANDIN_FAULT: no fault is named '" + std::string(name) + "'");
        }
    }
}

TEST(StandinFault, TheStandinRefusesAnUnknownFaultWhateverItsCommand) {
    // The fault is set in the child's environment, which leaves the test's own untouched.
    platform::ChildRequest request{SHR_STANDIN, {"stop", "agent"}, {{"QUARN_STANDIN_FAULT", "dupliate"}}};
    request.stdin_mode = platform::StdioMode::Null;
    request.stdout_mode = platform::StdioMode::Pipe;
    request.stderr_mode = platform::StdioMode::Pipe;
    auto child = platform::Child::start(request);
    ASSERT_TRUE(child.ok()) << child.error().describe();
    auto out = child.value().take_stdout();
    auto err = child.value().take_stderr();
    // Both pipes are read to their end before the wait; a child blocked on a full pipe would
    // otherwise never exit.
    auto output = platform::read_both(*out, *err);
    ASSERT_TRUE(output.ok()) << output.error().describe();
    auto status = child.value().wait();
    ASSERT_TRUE(status.ok()) << status.error().describe();
    EXPECT_EQ(status.value(), 1);
    EXPECT_EQ(output.value().out, "");
    EXPECT_EQ(output.value().err, "quarn-standin: QUARN_STANDIN_FAULT: no fault is named 'dupliate'\n");
}

}  // namespace
}  // namespace standin
