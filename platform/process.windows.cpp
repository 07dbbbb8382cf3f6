// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cwchar>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/process.hpp"
#include "platform/process_shared.hpp"
#include "platform/windows_handle.hpp"
#include "platform/windows_text.hpp"
#include "platform/windows_wide.hpp"

namespace platform {

namespace {

using windows::as_handle;
using windows::as_native;
using windows::OwnedHandle;

// One pipe for a child's standard stream: our end, and the child's end made
// inheritable. Both are created non-inheritable, and only the child being
// started inherits its end (see InheritList).
struct ChildPipe {
    PipeEnd ours;
    OwnedHandle theirs;
};

Result<ChildPipe> make_child_pipe(bool child_reads) {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) return last_os_error("CreatePipe");
    ChildPipe pipe{PipeEnd(as_native(child_reads ? write : read)), OwnedHandle(child_reads ? read : write)};
    if (!SetHandleInformation(pipe.theirs.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return last_os_error("SetHandleInformation");
    }
    return pipe;
}

Result<OwnedHandle> inheritable_null_device(bool input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE device = CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return last_os_error("CreateFileW NUL");
    return OwnedHandle(device);
}

// An inheritable duplicate of one of our standard handles; none when we have
// no such stream (the child then has none either).
Result<OwnedHandle> inheritable_standard_handle(DWORD which) {
    const HANDLE ours = GetStdHandle(which);
    if (ours == nullptr || ours == INVALID_HANDLE_VALUE) return OwnedHandle();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return last_os_error("DuplicateHandle");
    }
    return OwnedHandle(copy);
}

// The attribute that limits what a child inherits to an explicit list of
// handles. Without it a child inherits every inheritable handle of ours, so
// a pipe end made inheritable for one child could leak into another child
// started at the same moment on another thread, keeping that pipe open.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList() {
        if (ready_) DeleteProcThreadAttributeList(list());
    }

    Status prepare() {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
            return last_os_error("InitializeProcThreadAttributeList");
        }
        ready_ = true;
        if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            return last_os_error("UpdateProcThreadAttribute");
        }
        return success();
    }

    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    bool ready_ = false;
};

// Sets or clears the job's kill-on-close limit. While it is set, the job's
// processes end when the last handle to the job closes, which happens at the
// latest when our process ends, however it ends (Ctrl-C included).
Status set_kill_on_close(HANDLE job, bool kill) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = kill ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        return last_os_error("SetInformationJobObject");
    }
    return success();
}

Result<OwnedHandle> create_job() {
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (job.get() == nullptr) return last_os_error("CreateJobObjectW");
    if (auto limited = set_kill_on_close(job.get(), true); !limited) return limited.error();
    return job;
}

// Our environment as its UTF-16 entries, unconverted.
std::vector<std::u16string> inherited_environment() {
    std::vector<std::u16string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return entries;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        entries.emplace_back(windows::utf16(entry));
    }
    FreeEnvironmentStringsW(block);
    return entries;
}

// Appends everything read from `pipe` to `text` until its end, then closes it.
Status drain(PipeEnd& pipe, std::string& text) {
    char buffer[8192];
    while (pipe.is_open()) {
        auto n = pipe.read(buffer);
        if (!n) return n.error();
        if (n.value() == 0) pipe.close();
        text.append(buffer, n.value());
    }
    return success();
}

int exit_code_of(DWORD code) { return static_cast<int>(static_cast<std::int32_t>(code)); }

// Jobs of the children we hold; ended first when the console is interrupted,
// so that the cleanups find no product process holding a file.
struct LiveJobs {
    std::mutex lock;
    std::set<HANDLE> jobs;
};

LiveJobs& live_jobs() {
    static LiveJobs jobs;
    return jobs;
}

// Runs on a thread the system starts for the console event; returning FALSE
// lets the default handler end the process, as it would without us.
BOOL WINAPI handle_console_interrupt(DWORD) {
    process_shared::note_interrupt_begun();
    {
        std::lock_guard guard(live_jobs().lock);
        for (HANDLE job : live_jobs().jobs) TerminateJobObject(job, static_cast<UINT>(terminated_exit_code));
    }
    process_shared::run_interrupt_cleanups();
    return FALSE;
}

// Reads `pipe` to its end on a thread of its own, keeping at most `cap` bytes
// (or none, when not keeping); past the cap it stops and says so.
class PipeDrainer {
public:
    PipeDrainer(PipeEnd& pipe, std::string& text, std::size_t cap, bool keep)
        : thread_([this, &pipe, &text, cap, keep] {
              char buffer[8192];
              while (pipe.is_open()) {
                  auto n = pipe.read(buffer);
                  if (!n) {
                      status_ = n.error();
                      break;
                  }
                  if (n.value() == 0) break;
                  if (!keep) continue;
                  if (text.size() + n.value() > cap) {
                      capped_ = true;
                      break;
                  }
                  text.append(buffer, n.value());
              }
              pipe.close();
              done_ = true;
          }) {}
    PipeDrainer(const PipeDrainer&) = delete;
    PipeDrainer& operator=(const PipeDrainer&) = delete;
    ~PipeDrainer() { join(); }

    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_; }
    bool capped() const { return capped_; }
    const Status& status() const { return status_; }

private:
    std::atomic<bool> done_{false}, capped_{false};
    Status status_ = success();
    std::thread thread_;  // last: starts once the flags are in place
};

}  // namespace

void process_shared::prepare_process_handling() {
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(handle_console_interrupt, TRUE); });
}

const int terminated_exit_code = 1;

void PipeEnd::close() {
    if (native_ != invalid) CloseHandle(as_handle(std::exchange(native_, invalid)));
}

Result<std::size_t> PipeEnd::read(std::span<char> buffer) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(as_handle(native_), buffer.data(), size, &n, nullptr)) {
            // The writing end has been closed by everyone who held it.
            if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
            return last_os_error("ReadFile");
        }
        // A zero-byte write on the other side completes a read with nothing;
        // that is not the end of the pipe.
        if (n > 0 || size == 0) return std::size_t{n};
    }
}

Result<bool> PipeEnd::wait_readable(std::chrono::milliseconds limit) {
    // An anonymous pipe cannot be waited on: it is peeked at until something
    // is there, its writers are gone, or the limit has passed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(as_handle(native_), nullptr, 0, nullptr, &available, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) return true;
            return last_os_error("PeekNamedPipe");
        }
        if (available > 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Sleep(5);
    }
}

Status PipeEnd::write_all(std::span<const char> bytes) {
    return windows::write_all_handle(as_handle(native_), {bytes.data(), bytes.size()});
}

Result<CollectedOutput> read_both(PipeEnd& out, PipeEnd& err) {
    // Reads from an anonymous pipe block, so the error stream is drained on
    // a second thread while this one drains the output.
    CollectedOutput collected;
    Status err_status = success();
    std::thread err_reader;
    if (out.is_open() && err.is_open()) {
        try {
            err_reader = std::thread([&] { err_status = drain(err, collected.err); });
        } catch (const std::system_error& error) {
            return OsError{"start reader thread", error.code().value(), error.what()};
        }
    }
    Status out_status = drain(out, collected.out);
    if (err_reader.joinable()) {
        err_reader.join();
    } else {
        err_status = drain(err, collected.err);
    }
    if (!out_status) return out_status.error();
    if (!err_status) return err_status.error();
    return collected;
}

Result<BoundedRun> run_bounded(Child& child, PipeEnd in, std::string_view input, PipeEnd out, PipeEnd err,
                               const RunBounds& bounds) {
    // Reads and writes on anonymous pipes block, so each stream has a thread
    // of its own. Ending the child's job ends every process that could hold
    // a pipe open, which lets each thread finish.
    BoundedRun run;
    std::optional<std::thread> writer;
    Status write_status = success();
    if (in.is_open()) {
        try {
            writer.emplace([&] {
                write_status = in.write_all(input);
                in.close();
            });
        } catch (const std::system_error& error) {
            return OsError{"start writer thread", error.code().value(), error.what()};
        }
    }
    struct JoinWriter {
        std::optional<std::thread>& thread;
        ~JoinWriter() {
            if (thread) thread->join();
        }
    } join_writer{writer};
    try {
        PipeDrainer out_drainer(out, run.output.out, bounds.output_cap, bounds.keep_output);
        PipeDrainer err_drainer(err, run.output.err, bounds.output_cap, bounds.keep_output);
        std::optional<std::chrono::steady_clock::time_point> exited_at;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (out_drainer.capped()) run.end = RunEnd::OutputCapped;
            if (err_drainer.capped()) run.end = RunEnd::ErrorOutputCapped;
            if (run.end == RunEnd::Exited && now >= bounds.deadline) run.end = RunEnd::DeadlinePassed;
            if (run.end != RunEnd::Exited) break;
            if (!exited_at) {
                auto poll = child.try_wait();
                if (poll && poll.value()) exited_at = now;
            }
            const bool drained = out_drainer.done() && err_drainer.done();
            if (exited_at && (drained || now >= *exited_at + bounds.grace_after_exit)) break;
            Sleep(drained ? 1 : 10);
        }
        (void)child.terminate();
        out_drainer.join();
        err_drainer.join();
        // The end of the job closes the pipes, which a read takes for their end, not for an error.
        for (const PipeDrainer* drainer : {&out_drainer, &err_drainer}) {
            if (!drainer->status()) return drainer->status().error();
        }
    } catch (const std::system_error& error) {
        (void)child.terminate();
        return OsError{"start reader thread", error.code().value(), error.what()};
    }
    if (writer) {
        writer->join();
        writer.reset();
    }
    if (!write_status && write_status.error().kind != ErrorKind::BrokenPipe) run.input_error = write_status.error();
    return run;
}

void own_all_descendants() {
    // Each child's job holds its descendants and ends them with our last handle.
}

void end_descendants_carrying(const std::string&) {
    // Every descendant of a child is in the child's job, which is ended with
    // the child; there is nothing left to look for.
}

Result<Child> Child::start(const ProcessSpec& wanted) {
    process_shared::prepare_process_handling();
    // The child's ends are inheritable handles made for this start and
    // closed once the child has its copies.
    std::optional<PipeEnd> ours[3];
    OwnedHandle theirs[3];
    const StdioMode modes[3] = {wanted.stdin_mode, wanted.stdout_mode, wanted.stderr_mode};
    const DWORD standard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int stream = 0; stream < 3; ++stream) {
        const bool input = stream == 0;
        switch (modes[stream]) {
            case StdioMode::Inherit: {
                auto handle = inheritable_standard_handle(standard[stream]);
                if (!handle) return handle.error();
                theirs[stream] = std::move(handle.value());
                break;
            }
            case StdioMode::Null: {
                auto device = inheritable_null_device(input);
                if (!device) return device.error();
                theirs[stream] = std::move(device.value());
                break;
            }
            case StdioMode::Pipe: {
                auto pipe = make_child_pipe(input);
                if (!pipe) return pipe.error();
                ours[stream] = std::move(pipe.value().ours);
                theirs[stream] = std::move(pipe.value().theirs);
                break;
            }
        }
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = theirs[0].get();
    startup.StartupInfo.hStdOutput = theirs[1].get();
    startup.StartupInfo.hStdError = theirs[2].get();
    std::vector<HANDLE> inherited;
    for (const auto& handle : theirs) {
        if (handle.get() != nullptr) inherited.push_back(handle.get());
    }
    InheritList inherit_list(inherited);
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (!inherited.empty()) {
        if (auto prepared = inherit_list.prepare(); !prepared) return prepared.error();
        startup.StartupInfo.cb = sizeof startup;
        startup.lpAttributeList = inherit_list.list();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    // The child is put into its job before it runs, so that everything it
    // starts is in the job too.
    OwnedHandle job;
    if (wanted.own_group) {
        auto created = create_job();
        if (!created) return created.error();
        job = std::move(created.value());
        flags |= CREATE_SUSPENDED;
    }

    // No application name: the system takes the program from the command
    // line and, like a POSIX exec of a path, appends ".exe" to a name without
    // an extension.
    std::wstring command = windows::wide(command_line(wanted.program, wanted.arguments));
    std::u16string environment = environment_block(inherited_environment(), wanted.environment);
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags,
                        environment.data(), nullptr, &startup.StartupInfo, &created)) {
        return last_os_error("CreateProcessW " + wanted.program);
    }
    OwnedHandle process(created.hProcess);
    const OwnedHandle thread(created.hThread);
    if (wanted.own_group) {
        if (!AssignProcessToJobObject(job.get(), process.get())) {
            OsError error = last_os_error("AssignProcessToJobObject");
            TerminateProcess(process.get(), 1);
            return error;
        }
        if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
            OsError error = last_os_error("ResumeThread");
            TerminateJobObject(job.get(), 1);
            return error;
        }
    }

    Child child;
    child.process_ = as_native(process.release());
    if (wanted.own_group) {
        child.group_ = as_native(job.release());
        std::lock_guard guard(live_jobs().lock);
        live_jobs().jobs.insert(as_handle(child.group_));
    }
    child.stdin_ = std::move(ours[0]);
    child.stdout_ = std::move(ours[1]);
    child.stderr_ = std::move(ours[2]);
    return child;
}

void Child::leave_running() {
    // The job must not end it when we let go of the job's last handle.
    if (group_ != -1) (void)set_kill_on_close(as_handle(group_), false);
    close_handles();
}

void Child::close_handles() {
    if (group_ != -1) {
        {
            std::lock_guard guard(live_jobs().lock);
            live_jobs().jobs.erase(as_handle(group_));
        }
        CloseHandle(as_handle(group_));
    }
    if (process_ != -1) CloseHandle(as_handle(process_));
    process_ = group_ = -1;
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
}

Result<int> Child::wait() {
    if (exit_code_) return *exit_code_;
    if (WaitForSingleObject(as_handle(process_), INFINITE) != WAIT_OBJECT_0)
        return last_os_error("WaitForSingleObject");
    DWORD code = 0;
    if (!GetExitCodeProcess(as_handle(process_), &code)) return last_os_error("GetExitCodeProcess");
    exit_code_ = exit_code_of(code);
    return *exit_code_;
}

Result<ExitPoll> Child::try_wait() {
    if (exit_code_) return ExitPoll{*exit_code_};
    const DWORD state = WaitForSingleObject(as_handle(process_), 0);
    if (state == WAIT_TIMEOUT) return ExitPoll{};
    if (state != WAIT_OBJECT_0) return last_os_error("WaitForSingleObject");
    DWORD code = 0;
    if (!GetExitCodeProcess(as_handle(process_), &code)) return last_os_error("GetExitCodeProcess");
    exit_code_ = exit_code_of(code);
    return ExitPoll{*exit_code_};
}

Status Child::terminate() {
    // The whole job: what the child started ends with it, so nothing keeps
    // its output pipe open. Works after the child itself has exited, too.
    const auto code = static_cast<UINT>(terminated_exit_code);
    if (group_ != -1) {
        if (!TerminateJobObject(as_handle(group_), code)) return last_os_error("TerminateJobObject");
    } else if (!TerminateProcess(as_handle(process_), code)) {
        return last_os_error("TerminateProcess");
    }
    return success();
}

std::uint32_t Child::id() const { return GetProcessId(as_handle(process_)); }

std::vector<std::string> process_arguments(int argc, char** argv) {
    // argv holds the arguments in the ANSI code page; the wide command line
    // has them as typed.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(windows::narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

bool process_running(std::uint32_t id) {
    const OwnedHandle process(OpenProcess(SYNCHRONIZE, FALSE, id));
    // A process we may not open exists all the same.
    if (process.get() == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace platform
