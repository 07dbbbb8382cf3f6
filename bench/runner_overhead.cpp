// The runner's own cost on a registry of trivial checks, next to the floor of
// creating and joining as many threads with the same stack size.
//
//   runner_overhead <count> [runner options...]   run the registry through the runner
//   runner_overhead <count> --floor               only create and join the threads
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/thread.hpp"
#include "runner/failure/threads.hpp"
#include "runner/runner_main.hpp"

namespace {

std::vector<runner::CheckEntry> trivial_registry(std::size_t count) {
    std::vector<runner::CheckEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        entries[i].descriptor.name = "check_" + std::to_string(1000000 + i);
        entries[i].descriptor.kind = runner::CheckKind::Unit;
        entries[i].function = [] { return std::optional<std::string>{}; };
    }
    return entries;
}

int floor_only(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        auto thread =
            platform::start_thread("check_" + std::to_string(1000000 + i), runner::thread_stack_size(), [] {});
        if (!thread) return 1;
        thread.value().join();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::size_t count = std::strtoul(argv[1], nullptr, 10);
    if (argc == 3 && std::string(argv[2]) == "--floor") return floor_only(count);
    const auto entries = trivial_registry(count);
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    return runner::run_process({"runner_overhead", entries}, static_cast<int>(arguments.size()), arguments.data());
}
