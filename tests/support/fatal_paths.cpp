// A check program whose one check takes a path that ends the process, for the
// end-to-end failure tests. The first argument picks the check; the rest goes
// to the runner as its command line.
//   hook-fixed      the failure hook itself raises a failure with a fixed text
//   hook-composed   the same with a text composed at run time
//   unwinding       prints a line, raises a failure, and a destructor run by
//                   the unwinding raises another
//   noexcept        a destructor (noexcept) raises a failure
//   foreign         a foreign exception reaches the worker body
//   overflow-named  a thread named "deep recursion" overflows its stack
//   overflow-unnamed  a thread without a name overflows its stack
//   overflow-main   the main thread overflows its stack (no runner involved)
//   fault           a thread named "faulting thread" writes through a null pointer
//   together        four threads raise long failures at the same moment
//   pass            passes (for runner-level failures on the main thread)
#include <unwind.h>

#include <barrier>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/fatal.hpp"
#include "platform/thread.hpp"
#include "runner/failure/failure.hpp"
#include "runner/failure/threads.hpp"
#include "runner/runner_main.hpp"

namespace {

using runner::raise_failure;

void fixed_raising_hook(const runner::FailureInfo&) { raise_failure("failure inside the hook"); }

void composed_raising_hook(const runner::FailureInfo&) {
    raise_failure(std::string("failure inside the hook, ") + "composed");
}

struct RaiseWhenDestroyed {
    RaiseWhenDestroyed() = default;
    RaiseWhenDestroyed(const RaiseWhenDestroyed&) = delete;
    RaiseWhenDestroyed& operator=(const RaiseWhenDestroyed&) = delete;
    ~RaiseWhenDestroyed() noexcept(false) { raise_failure("raised by a destructor"); }
};

struct RaiseInNoexceptDestructor {
    RaiseInNoexceptDestructor() = default;
    RaiseInNoexceptDestructor(const RaiseInNoexceptDestructor&) = delete;
    RaiseInNoexceptDestructor& operator=(const RaiseInNoexceptDestructor&) = delete;
    ~RaiseInNoexceptDestructor() { raise_failure("raised by a noexcept destructor"); }
};

[[noreturn]] void throw_foreign_exception() {
    static _Unwind_Exception exception{};
    exception.exception_class = 0x5348522d46524e00;  // not a C++ exception class
    exception.exception_cleanup = [](_Unwind_Reason_Code, _Unwind_Exception*) {};
    _Unwind_RaiseException(&exception);
    std::abort();  // no handler at all
}

volatile std::size_t recursion_limit = SIZE_MAX;

[[gnu::noinline]] std::size_t recurse(std::size_t depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == recursion_limit) return 0;
    return recurse(depth + 1) + static_cast<std::size_t>(frame[0]);
}

void recurse_on_thread(std::optional<std::string> name) {
    auto thread = runner::spawn_thread(std::move(name), [] { (void)recurse(0); });
    if (!thread) raise_failure("could not start the thread");
    (void)thread.value().join();
}

void fault_on_thread() {
    auto thread = runner::spawn_thread("faulting thread", [] {
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    });
    if (!thread) raise_failure("could not start the thread");
    (void)thread.value().join();
}

void fail_together() {
    constexpr int threads = 4;
    std::barrier start(threads);
    std::vector<runner::JoinHandle> handles;
    for (int i = 0; i < threads; ++i) {
        const char letter = static_cast<char>('A' + i);
        auto started = runner::spawn_thread(std::string("racer-") + letter, [&start, letter] {
            start.arrive_and_wait();
            raise_failure(std::string(600, letter));
        });
        if (!started) raise_failure("could not start a racer");
        handles.push_back(std::move(started.value()));
    }
    for (auto& handle : handles) (void)handle.join();
}

const std::map<std::string, std::function<void()>> checks = {
    {"hook-fixed",
     [] {
         runner::set_failure_hook(fixed_raising_hook);
         raise_failure("the check's failure");
     }},
    {"hook-composed",
     [] {
         runner::set_failure_hook(composed_raising_hook);
         raise_failure("the check's failure");
     }},
    {"unwinding",
     [] {
         std::cout << "printed before the failure" << std::endl;
         const RaiseWhenDestroyed raiser;
         raise_failure("first failure");
     }},
    {"noexcept",
     [] {
         std::cout << "printed before the failure" << std::endl;
         const RaiseInNoexceptDestructor raiser;
     }},
    {"foreign", [] { throw_foreign_exception(); }},
    {"overflow-named", [] { recurse_on_thread("deep recursion"); }},
    {"overflow-unnamed", [] { recurse_on_thread(std::nullopt); }},
    {"together", fail_together},
    {"fault", fault_on_thread},
    {"pass", [] {}},
};

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "overflow-main") {
        platform::set_current_thread_name("main");
        platform::install_fault_handlers();
        return static_cast<int>(recurse(0));
    }
    const auto check = checks.find(which);
    if (check == checks.end()) {
        std::cerr << "unknown check: " << which << "\n";
        return 2;
    }
    runner::CheckDescriptor descriptor;
    descriptor.name = "fatal_" + which;
    const std::function<void()> body = check->second;
    const runner::CheckEntry entries[] = {{descriptor, [body]() -> std::optional<std::string> {
                                               body();
                                               return std::nullopt;
                                           }}};
    // The runner sees the program's name and the arguments after the check's.
    std::vector<char*> arguments{argv[0]};
    for (int i = 2; i < argc; ++i) arguments.push_back(argv[i]);
    return runner::run_process({"fatal_paths", entries}, static_cast<int>(arguments.size()), arguments.data());
}
