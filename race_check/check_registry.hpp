// This program's registry: the one check, stream_and_hook_check_deliver_exactly_once.
#pragma once

#include "runner/check/registry.hpp"

namespace race_check {

runner::Registry check_registry();

}  // namespace race_check
