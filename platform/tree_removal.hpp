// What the OS units of file handling give the shared removal; internal to
// platform/.
#pragma once

#include <string>

#include "platform/error.hpp"

namespace platform {

// One removal of the path and everything under it, as remove_tree promises,
// without regard to anyone else removing the same tree.
Status remove_tree_pass(const std::string& path);

}  // namespace platform
