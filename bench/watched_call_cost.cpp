// What a watched call costs a product, on either OS: a child asks N times
// whether a file exists (an attribute query, which both watches see),
// unwatched, watched with the file outside the watch's root (the call goes
// on at once), and watched under the root (passed to a handler that returns
// at once). Prints the child's own time per iteration and the watched calls
// each iteration made.
//   watched_call_cost [iterations]   (default 2000)
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/call_watch/call_watch.hpp"

namespace {

const std::string claims_child = SHR_FILE_CLAIMS_CHILD;

struct Folders {
    Folders() {
        std::random_device random;
        path = std::filesystem::temp_directory_path() / ("shr-bench-" + std::to_string(random()));
        std::filesystem::create_directories(path / "root");
        std::filesystem::create_directories(path / "beside");
    }
    ~Folders() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// The child's loop time in nanoseconds; negative when it failed.
double loop_nanoseconds(const std::string& folder, unsigned long iterations,
                        std::shared_ptr<platform::CallWatch> watch) {
    platform::ChildRequest request{claims_child, {"loop", folder, std::to_string(iterations)}, {}};
    request.stdin_mode = platform::StdioMode::Null;
    request.stdout_mode = platform::StdioMode::Pipe;
    request.stderr_mode = platform::StdioMode::Pipe;
    request.call_watch = std::move(watch);
    auto child = platform::Child::start(request);
    if (!child) {
        std::fprintf(stderr, "%s\n", child.error().describe().c_str());
        return -1;
    }
    auto out = child.value().take_stdout();
    auto err = child.value().take_stderr();
    auto collected = platform::read_both(*out, *err);
    const auto code = child.value().wait();
    if (!collected || !code || code.value() != 0) return -1;
    return std::stod(collected.value().out);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned long iterations = argc > 1 ? std::stoul(argv[1]) : 2000;
    if (const auto available = platform::CallWatch::available(); !available) {
        std::fprintf(stderr, "calls cannot be watched here: %s\n", available.error().describe().c_str());
        return 1;
    }
    const Folders folders;
    const std::string root = (folders.path / "root").string();
    std::atomic<std::uint64_t> handled{0};
    const auto watch = [&] {
        return std::make_shared<platform::CallWatch>(root, [&](const platform::WatchedCall&) { ++handled; });
    };
    const double unwatched = loop_nanoseconds(root, iterations, nullptr);
    auto outside_watch = watch();
    const double outside = loop_nanoseconds((folders.path / "beside").string(), iterations, outside_watch);
    const double outside_calls = static_cast<double>(outside_watch->calls_outside_root());
    outside_watch.reset();
    const double under = loop_nanoseconds(root, iterations, watch());
    if (unwatched < 0 || outside < 0 || under < 0) {
        std::fprintf(stderr, "a loop child failed\n");
        return 1;
    }
    const auto per = [&](double nanoseconds) { return nanoseconds / 1000.0 / static_cast<double>(iterations); };
    std::printf("%lu iterations of an existence check\n", iterations);
    std::printf("unwatched:                    %9.2f us per iteration\n", per(unwatched));
    std::printf("watched, outside the root:    %9.2f us per iteration (%.2f watched calls each)\n", per(outside),
                outside_calls / static_cast<double>(iterations));
    std::printf("watched, under the root:      %9.2f us per iteration (%.2f calls to the handler each)\n", per(under),
                static_cast<double>(handled.load()) / static_cast<double>(iterations));
    return 0;
}
