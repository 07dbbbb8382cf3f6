// What watching a child's calls costs (Linux): the round trip of one watched
// call through the watch's thread, what the filter adds to a call it lets
// through in the kernel, and a child's start with and without the watch,
// with the number of watched calls a dynamically linked program's start makes.
//   call_watch_cost [Google Benchmark options]
// The loop times are the child's own (manual time); per_call is in ns.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/call_watch/call_watch.hpp"

namespace {

const std::string loop_program = SHR_CALL_LOOP;

enum class Watch { None, UnderRoot, OutsideRoot };

// A fresh folder for the run: the root of the watch, or the folder beside it.
struct Folder {
    Folder() {
        std::random_device random;
        path = (std::filesystem::temp_directory_path() / ("shr-bench-" + std::to_string(random()))).string();
        std::filesystem::create_directories(path + "/root");
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

struct Run {
    std::string error_output;  // the child's loop nanoseconds
    int code = -1;
};

Run run_child(const std::vector<std::string>& arguments, std::shared_ptr<platform::CallWatch> watch) {
    platform::ChildRequest request{loop_program, arguments, {}};
    request.stdin_mode = platform::StdioMode::Null;
    request.stdout_mode = platform::StdioMode::Null;
    request.stderr_mode = platform::StdioMode::Pipe;
    request.call_watch = std::move(watch);
    auto child = platform::Child::start(request);
    if (!child) return {child.error().describe(), -1};
    platform::PipeEnd none;
    auto err = child.value().take_stderr();
    auto collected = platform::read_both(none, *err);
    const auto code = child.value().wait();
    return {collected ? collected.value().err : "", code ? code.value() : -1};
}

// The child makes `call` state.range(0) times; the iteration's time is its loop's.
void loop(benchmark::State& state, const std::string& call, Watch watch) {
    if (watch != Watch::None) {
        if (auto available = platform::CallWatch::available(); !available) {
            state.SkipWithError(available.error().describe().c_str());
            return;
        }
    }
    const Folder folder;
    const std::string target = folder.path + (watch == Watch::OutsideRoot ? "" : "/root");
    std::atomic<std::uint64_t> handled{0};
    const auto count = state.range(0);
    double total_ns = 0;
    for (auto _ : state) {
        std::shared_ptr<platform::CallWatch> watching;
        if (watch != Watch::None) {
            watching = std::make_shared<platform::CallWatch>(folder.path + "/root",
                                                             [&](const platform::WatchedCall&) { ++handled; });
        }
        const Run run = run_child({call, std::to_string(count), target}, watching);
        if (run.code != 0) {
            state.SkipWithError(("the child failed: " + run.error_output).c_str());
            return;
        }
        const double ns = std::strtod(run.error_output.c_str(), nullptr);
        total_ns += ns;
        state.SetIterationTime(ns / 1e9);
    }
    state.counters["per_call_ns"] = total_ns / static_cast<double>(count * state.iterations());
    state.counters["handled"] = static_cast<double>(handled) / static_cast<double>(state.iterations());
}

// A child's whole run (start, the loader, exit) making no call of its own.
void start_and_exit(benchmark::State& state, bool watched) {
    const Folder folder;
    double watched_calls = 0;
    for (auto _ : state) {
        std::shared_ptr<platform::CallWatch> watching;
        if (watched) {
            watching =
                std::make_shared<platform::CallWatch>(folder.path + "/root", [](const platform::WatchedCall&) {});
        }
        const Run run = run_child({"getpid", "0"}, watching);
        if (run.code != 0) {
            state.SkipWithError(("the child failed: " + run.error_output).c_str());
            return;
        }
        if (watching) watched_calls += static_cast<double>(watching->calls_outside_root());
    }
    state.counters["watched_calls"] = watched_calls / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(loop, stat_unwatched, std::string("stat"), Watch::None)->Arg(20000)->UseManualTime();
BENCHMARK_CAPTURE(loop, stat_under_root, std::string("stat"), Watch::UnderRoot)->Arg(20000)->UseManualTime();
BENCHMARK_CAPTURE(loop, stat_outside_root, std::string("stat"), Watch::OutsideRoot)->Arg(20000)->UseManualTime();
BENCHMARK_CAPTURE(loop, getpid_unfiltered, std::string("getpid"), Watch::None)->Arg(2000000)->UseManualTime();
BENCHMARK_CAPTURE(loop, getpid_filtered, std::string("getpid"), Watch::UnderRoot)->Arg(2000000)->UseManualTime();
BENCHMARK_CAPTURE(loop, write_stdout_unfiltered, std::string("write"), Watch::None)->Arg(1000000)->UseManualTime();
BENCHMARK_CAPTURE(loop, write_stdout_filtered, std::string("write"), Watch::UnderRoot)->Arg(1000000)->UseManualTime();
BENCHMARK_CAPTURE(start_and_exit, unwatched, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(start_and_exit, watched, true)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
