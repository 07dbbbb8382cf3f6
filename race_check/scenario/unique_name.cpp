/*
 * Joins prefix, process id and wall-clock time: the id separates processes running at once, the
 * time separates calls under the same id.
 */
#include "race_check/scenario/unique_name.hpp"

#include <chrono>

#include "platform/process/own_process.hpp"

namespace race_check {

std::string unique_name(std::string_view prefix) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // The system clock's tick differs between platforms, so it is converted to nanoseconds
    // explicitly.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before the epoch reads 0.
    const auto count = nanoseconds < 0 ? 0 : static_cast<unsigned long long>(nanoseconds);
    return std::string(prefix) + "_" + std::to_string(platform::current_process_id()) + "_" + std::to_string(count);
}

}  // namespace race_check
