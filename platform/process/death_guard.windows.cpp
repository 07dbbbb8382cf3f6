#include "platform/process/death_guard.hpp"

namespace platform {

// Every descendant of a child is in the child's kill-on-close job, which ends
// with our last handle to it, however our process ends: nothing to guard.
EndsWithUs::EndsWithUs(std::string entry) : entry_(std::move(entry)) {}

EndsWithUs::~EndsWithUs() = default;

}  // namespace platform
