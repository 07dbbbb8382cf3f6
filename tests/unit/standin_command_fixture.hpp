// A stand-in command run in the test's own process: DORV_HOME a scratch
// folder, no shape knob set, standard input given and both outputs kept.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

#include "product/contract.hpp"
#include "product/standin/store.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/unit/scoped_environment.hpp"

// Swaps the standard streams for strings while it lives.
class StandardStreams {
public:
    explicit StandardStreams(const std::string& input) : in_(input) {
        old_in_ = std::cin.rdbuf(in_.rdbuf());
        old_out_ = std::cout.rdbuf(out_.rdbuf());
        old_err_ = std::cerr.rdbuf(err_.rdbuf());
    }
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;
    ~StandardStreams() {
        std::cin.rdbuf(old_in_);
        std::cout.rdbuf(old_out_);
        std::cerr.rdbuf(old_err_);
    }

    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }

private:
    std::istringstream in_;
    std::ostringstream out_, err_;
    std::streambuf *old_in_, *old_out_, *old_err_;
};

class StandinCommandTest : public ::testing::Test {
protected:
    StandinCommandTest() {
        environment.set(product::dorv_home_variable, home.text());
        for (const char* knob : {"QUARN_STANDIN_DAEMON", "QUARN_STANDIN_START_DELAY_MS", "QUARN_STANDIN_SEND_DELAY_MS",
                                 "QUARN_STANDIN_PULSE_MS", "QUARN_STANDIN_CLAIM_DELAY_MS", "QUARN_STANDIN_CLAIM_LOCK",
                                 "QUARN_STANDIN_CLAIM_THREAD", "QUARN_STANDIN_PRINT_FIRST"}) {
            environment.remove(knob);
        }
    }

    // The agent's folder as a listener sets it up.
    standin::AgentPaths set_up_agent(const std::string& name) {
        const auto agent = standin::agent_paths(*standin::agents_root(), name);
        std::filesystem::create_directories(agent.inbox());
        std::filesystem::create_directories(agent.claimed());
        return agent;
    }

    shr_test::ScratchFolder home;
    ScopedEnvironment environment;
};
