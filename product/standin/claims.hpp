// The claim a claimant (the listener, hook-check) makes, in the shape the
// fault and the knobs say: by rename out of the inbox (correct, or racy with
// its window, under a lock or not, printing first or not), or through the
// agent's daemon in the daemon shapes.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "product/standin/fault.hpp"
#include "product/standin/store.hpp"

namespace standin {

using Print = std::function<void(const std::string&)>;

// Claims the messages waiting for `claimer`. Returns the bodies won that are
// still to be printed; a claim that prints first has handed its bodies to
// `print` already.
std::vector<std::string> claim(const AgentPaths& agent, const std::string& claimer, Fault fault, const Print& print);

// The messages waiting, without claiming them (the duplicate fault), as
// (name, body): the inbox's, or the daemon's in the daemon shapes.
std::vector<std::pair<std::string, std::string>> peek(const AgentPaths& agent);

}  // namespace standin
