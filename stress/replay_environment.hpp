// Which differences between a recorded run's environment and a replay's are
// worth a warning: only those of variables that can change what the product
// does. The shell's bookkeeping, the terminal and the login session differ
// from one shell to the next by nature and say nothing about the product.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "stress/records/types/environment_digest.hpp"

namespace stress {

// False for a variable that belongs to the shell, the terminal or the login
// session (`_`, PWD, OLDPWD, SHLVL, TMPDIR, TERM, COLUMNS, SSH_CONNECTION,
// DISPLAY, XDG_SESSION_ID, a Windows drive's "=C:" ...); true for any other.
bool may_change_the_product(std::string_view name);

// One warning line per difference of a variable that may change the
// product, by name: "warning: the product's environment differs from the
// recorded run's: QUARN_STANDIN_FAULT is not set here\n".
std::vector<std::string> replay_environment_warnings(const EnvironmentDigest& recorded, const EnvironmentDigest& here);

}  // namespace stress
