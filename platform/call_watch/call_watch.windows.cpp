// The call watch on Windows: a thread per watched child creates the child
// under the debugging interface (DEBUG_PROCESS, so what it starts is
// debugged too) and serves its debug events. In each process a breakpoint
// (0xCC) sits at the first byte of every watched ntdll entry point; a thread
// that reaches one stops with its process until the event is continued, and
// a call the handler holds is one whose event is left pending. Continuing
// does the stub's first instruction (mov r10, rcx) by hand and resumes past
// it, so the breakpoints never have to be lifted. Kill-on-exit stays on: if
// the watch's thread ends, however it ends, every process it debugs ends
// with it, none is left frozen at a breakpoint with no debugger.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <map>
#include <mutex>

#include "platform/call_watch/call_watch.hpp"
#include "platform/call_watch/internal/debuggee.windows.hpp"
#include "platform/call_watch/internal/handler_call.hpp"
#include "platform/call_watch/internal/nt_calls.windows.hpp"
#include "platform/internal/warning.hpp"
#include "platform/internal/windows_handle.hpp"
#include "platform/internal/windows_text.hpp"
#include "platform/internal/windows_wide.hpp"
#include "platform/process/own_process.hpp"
#include "platform/thread.hpp"

namespace platform {

namespace windows {

// One process a watch debugs.
struct Debuggee {
    HANDLE process = nullptr;       // the debug event's, closed by the system
    bool started_by_child = false;  // not the child itself
    Breakpoints breakpoints;
    bool loader_break_seen = false;
};

}  // namespace windows

namespace {

using windows::Breakpoints;
using windows::Debuggee;
using windows::NtEntry;

// How often a debug thread with nothing to serve looks whether its watch has ended.
constexpr DWORD idle_poll_ms = 50;

}  // namespace

struct CallWatch::State {
    explicit State(std::string given_root, CallHandler call_handler)
        : root(std::move(given_root)), handler(std::move(call_handler)) {}

    windows::RootForms root;
    CallHandler handler;
    std::atomic<std::uint64_t> outside{0};
    std::atomic<bool> ending{false};
    std::mutex lock;  // guards starting
    ThreadHandle thread;
    // The debug thread's own:
    DWORD child_id = 0;
    std::map<DWORD, Debuggee> processes;
    std::map<DWORD, HANDLE> threads;  // the debug events' handles, closed by the system

    // Serves debug events until every debugged process has ended or the watch ends.
    void serve();
    // The continue status for an exception event.
    DWORD on_exception(const DEBUG_EVENT& event);
    // Passes the call at `entry` to the handler when it lies under the root,
    // then sets the thread going past the stub's first instruction.
    void on_watched_call(Debuggee& debuggee, NtEntry entry, std::uint64_t address, DWORD thread_id);
};

void CallWatch::State::on_watched_call(Debuggee& debuggee, NtEntry entry, std::uint64_t address, DWORD thread_id) {
    const auto known = threads.find(thread_id);
    if (known == threads.end()) {
        // Without the thread's handle its registers cannot be set past the entry's first byte.
        warn_degraded(OsError{"watch calls", 0, "a call on a thread the watch was never told of"},
                      "the watched process is ended");
        (void)TerminateProcess(debuggee.process, 1);  // its exit event comes either way
        return;
    }
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    if (!GetThreadContext(known->second, &context)) {
        // Continued as it is, the thread would go on one byte into the entry's
        // first instruction and make its call with the wrong arguments.
        warn_degraded(last_os_error("GetThreadContext"), "the watched process is ended");
        (void)TerminateProcess(debuggee.process, 1);  // its exit event comes either way
        return;
    }
    if (auto call = windows::decoded_call(entry, debuggee.process, context)) {
        const auto path = root.under_root(call->path);
        const auto second_path = root.under_root(call->second_path);
        if (path || second_path) {
            if (path) call->path = *path;
            if (second_path) call->second_path = *second_path;
            call->thread_id = thread_id;
            call->by_started_process = debuggee.started_by_child;
            pass_to_handler(handler, *call);
        } else {
            outside.fetch_add(1, std::memory_order_relaxed);
        }
    }
    context.R10 = context.Rcx;
    context.Rip = address + sizeof windows::stub_start;
    if (!SetThreadContext(known->second, &context)) {
        warn_degraded(last_os_error("SetThreadContext"), "the watched process is ended");
        (void)TerminateProcess(debuggee.process, 1);  // its exit event comes either way
    }
}

DWORD CallWatch::State::on_exception(const DEBUG_EVENT& event) {
    const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
    const auto found = processes.find(event.dwProcessId);
    if (record.ExceptionCode != EXCEPTION_BREAKPOINT || found == processes.end()) {
        // The program's own exceptions are its to handle, as they would be undebugged.
        return DBG_EXCEPTION_NOT_HANDLED;
    }
    Debuggee& debuggee = found->second;
    const auto address = reinterpret_cast<std::uint64_t>(record.ExceptionAddress);
    if (const auto entry = debuggee.breakpoints.at(address)) {
        on_watched_call(debuggee, *entry, address, event.dwThreadId);
        return DBG_CONTINUE;
    }
    if (!debuggee.loader_break_seen) {
        // The loader stops once every process starts, for its debugger.
        debuggee.loader_break_seen = true;
        debuggee.breakpoints.install_at_loader_break(debuggee.process);
        return DBG_CONTINUE;
    }
    return DBG_EXCEPTION_NOT_HANDLED;
}

void CallWatch::State::serve() {
    while (!ending.load()) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, idle_poll_ms)) {
            if (GetLastError() == ERROR_SEM_TIMEOUT) continue;
            warn_degraded(last_os_error("WaitForDebugEvent"), "the watched processes end");
            return;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT: {
                const auto& created = event.u.CreateProcessInfo;
                if (created.hFile != nullptr) (void)CloseHandle(created.hFile);
                if (child_id == 0) child_id = event.dwProcessId;
                Debuggee& debuggee = processes[event.dwProcessId];
                debuggee.process = created.hProcess;
                debuggee.started_by_child = event.dwProcessId != child_id;
                threads[event.dwThreadId] = created.hThread;
                break;
            }
            case CREATE_THREAD_DEBUG_EVENT: threads[event.dwThreadId] = event.u.CreateThread.hThread; break;
            case EXIT_THREAD_DEBUG_EVENT: threads.erase(event.dwThreadId); break;
            case EXIT_PROCESS_DEBUG_EVENT:
                threads.erase(event.dwThreadId);
                processes.erase(event.dwProcessId);
                break;
            case LOAD_DLL_DEBUG_EVENT: {
                const auto& loaded = event.u.LoadDll;
                if (loaded.hFile != nullptr) (void)CloseHandle(loaded.hFile);
                if (auto debuggee = processes.find(event.dwProcessId);
                    debuggee != processes.end() && !debuggee->second.breakpoints.installed()) {
                    (void)debuggee->second.breakpoints.install_if_ntdll(debuggee->second.process,
                                                                        reinterpret_cast<std::uint64_t>(
                                                                            loaded.lpBaseOfDll));
                }
                break;
            }
            case EXCEPTION_DEBUG_EVENT: status = on_exception(event); break;
            default: break;
        }
        if (!ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status)) {
            warn_degraded(last_os_error("ContinueDebugEvent"), "the watched processes end");
            return;
        }
        if (child_id != 0 && processes.empty()) return;  // the child and all it started have ended
    }
}

CallWatch::CallWatch(std::string root, CallHandler handler)
    : state_(std::make_unique<State>(std::move(root), std::move(handler))) {}

CallWatch::~CallWatch() {
    state_->ending.store(true);
    state_->thread.join();
}

std::uint64_t CallWatch::calls_outside_root() const { return state_->outside.load(std::memory_order_relaxed); }

Result<std::vector<std::uint8_t>> CallWatch::program() const {
    return OsError{"watch calls", 0, "a watched child is created by the watch's debug thread here"};
}

Status CallWatch::adopt(PipeEnd, std::uint32_t) {
    return OsError{"watch calls", 0, "a watched child is created by the watch's debug thread here"};
}

Status CallWatch::start_watched(const std::function<Status()>& create) {
    std::lock_guard guard(state_->lock);
    if (state_->thread.joinable()) return OsError{"adopt", 0, "the call watch already watches a child"};
    std::promise<Status> created;
    auto answer = created.get_future();
    State* state = state_.get();
    auto thread = start_thread("call-watch", 256 * 1024, [state, &create, &created] {
        Status made = create();
        const bool serving = made.ok();
        // `create` and `created` are the caller's, who waits only until this.
        created.set_value(std::move(made));
        if (serving) state->serve();
    });
    if (!thread) return thread.error();
    state_->thread = std::move(thread.value());
    return answer.get();
}

namespace {

// How long the probe's child may take to reach its loader's breakpoint.
constexpr auto probe_bound = std::chrono::seconds(10);

// Starts our own program under the debugging interface, serves its events
// until its loader's breakpoint, where the watched entry points must have
// been found and trapped, and ends it there, before its own code has run.
// On the thread that is to be the child's debugger.
Status probe_debugging() {
    const auto program = current_executable_path();
    if (!program) return OsError{"probe the debugging interface", 0, "the running program's path is unknown"};
    std::wstring command = windows::wide(command_line(*program, {}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &startup, &created)) {
        return last_os_error("CreateProcessW " + *program + " (DEBUG_ONLY_THIS_PROCESS)");
    }
    const windows::OwnedHandle process(created.hProcess), thread(created.hThread);
    Status answer = OsError{"probe the debugging interface", 0, "the loader's breakpoint did not come in time"};
    Breakpoints breakpoints;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + probe_bound;
    while (!ended) {
        if (std::chrono::steady_clock::now() >= deadline) {
            (void)TerminateProcess(process.get(), 1);
            break;  // our thread's end takes the debugged child with it
        }
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, idle_poll_ms)) continue;
        DWORD status = DBG_CONTINUE;
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile != nullptr) {
            (void)CloseHandle(event.u.CreateProcessInfo.hFile);
        } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
            if (event.u.LoadDll.hFile != nullptr) (void)CloseHandle(event.u.LoadDll.hFile);
            if (!breakpoints.installed()) {
                (void)breakpoints.install_if_ntdll(process.get(),
                                                   reinterpret_cast<std::uint64_t>(event.u.LoadDll.lpBaseOfDll));
            }
        } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
                breakpoints.install_at_loader_break(process.get());
                answer =
                    breakpoints.installed()
                        ? success()
                        : Status(OsError{"probe the debugging interface", 0, "ntdll's entry points were not found"});
                (void)TerminateProcess(process.get(), 1);
            } else {
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
        } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            ended = true;
        }
        (void)ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    return answer;
}

}  // namespace

Status CallWatch::available() {
    static const Status answer = [] {
        Status probed = OsError{"probe the debugging interface", 0, "the probe did not run"};
        // A thread of its own is the probe's debugger, and takes the child with it as it ends.
        auto thread = start_thread("call-watch-probe", 256 * 1024, [&probed] { probed = probe_debugging(); });
        if (!thread) return Status(thread.error());
        thread.value().join();
        return probed;
    }();
    return answer;
}

}  // namespace platform
