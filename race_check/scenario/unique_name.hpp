// Names that no other run of ours, here or in another process, has used.
#pragma once

#include <string>
#include <string_view>

namespace race_check {

// "<prefix>_<our process id>_<nanoseconds since the Unix epoch>".
std::string unique_name(std::string_view prefix);

}  // namespace race_check
