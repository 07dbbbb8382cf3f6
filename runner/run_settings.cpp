/*
 * Settles the worker count and the use of colour for a run. In both, an explicit option decides
 * first and the surroundings are consulted only without one.
 */
#include "runner/run_settings.hpp"

#include <string>
#include <thread>

#include "platform/environment.hpp"
#include "runner/failure/failure.hpp"
#include "runner/text/integer.hpp"

namespace runner {

std::size_t worker_count(const RunOptions& options) {
    // Returned as given, 0 included; run_loop lifts that to 1, whereas a 0 from the environment
    // variable raises a failure.
    if (options.test_threads) return *options.test_threads;
    if (const auto variable = platform::environment_variable(WORKER_COUNT_VARIABLE)) {
        const ParsedInteger parsed = parse_unsigned(*variable);
        if (!parsed.value || *parsed.value == 0) {
            raise_failure(std::string(WORKER_COUNT_VARIABLE) + " is `" + *variable +
                          "`, should be a positive integer.");
        }
        return static_cast<std::size_t>(*parsed.value);
    }
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : processors;
}

bool wants_color(const RunOptions& options, bool stdout_is_terminal) {
    switch (options.color) {
        case ColorChoice::Always: return true;
        case ColorChoice::Never: return false;
        case ColorChoice::Auto: break;
    }
    return !options.no_capture && stdout_is_terminal;
}

}  // namespace runner
