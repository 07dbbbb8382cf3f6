// Starting a child on Windows: its standard handles are made inheritable for
// this start only, and the child is put into a job of its own before it runs.
//
// windows.h first, in a block of its own: the other Windows headers need it.
#include <windows.h>

#include <cwchar>

#include "platform/internal/windows_handle.hpp"
#include "platform/internal/windows_text.hpp"
#include "platform/internal/windows_wide.hpp"
#include "platform/process/child.hpp"
#include "platform/process/internal/interrupt_handling.hpp"
#include "platform/process/internal/job.windows.hpp"
#include "platform/process/pipe_end.hpp"

namespace platform {

namespace {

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

// The child's end of one standard stream, and our end when it is piped. The
// child's ends are inheritable handles made for this start and closed once
// the child has its copies.
struct StreamEnds {
    OwnedHandle theirs;
    std::optional<PipeEnd> ours;
};

Result<StreamEnds> stream_ends(int stream, StdioMode mode) {
    static constexpr DWORD standard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    const bool input = stream == 0;
    StreamEnds ends;
    switch (mode) {
        case StdioMode::Inherit: {
            auto handle = inheritable_standard_handle(standard[stream]);
            if (!handle) return handle.error();
            ends.theirs = std::move(handle.value());
            break;
        }
        case StdioMode::Null: {
            auto device = inheritable_null_device(input);
            if (!device) return device.error();
            ends.theirs = std::move(device.value());
            break;
        }
        case StdioMode::Pipe: {
            auto pipe = make_child_pipe(input);
            if (!pipe) return pipe.error();
            ends.ours = std::move(pipe.value().ours);
            ends.theirs = std::move(pipe.value().theirs);
            break;
        }
    }
    return ends;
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
        // Asked without a list, the call fails by design and gives the size.
        (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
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

// Our environment as its UTF-16 entries, unconverted.
std::vector<std::u16string> inherited_environment() {
    std::vector<std::u16string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return entries;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        entries.emplace_back(windows::utf16(entry));
    }
    (void)FreeEnvironmentStringsW(block);  // fails only for a block not ours: nothing to recover
    return entries;
}

// Puts the suspended child into its job and lets it run; on failure the
// child has run nothing and is ended.
Status run_in_job(HANDLE job, HANDLE process, HANDLE thread) {
    if (!AssignProcessToJobObject(job, process)) {
        OsError error = last_os_error("AssignProcessToJobObject");
        // The child, suspended outside the job, cannot end by itself: a
        // failure to end it leaves nothing more to try than the error.
        (void)TerminateProcess(process, 1);
        return error;
    }
    if (ResumeThread(thread) == static_cast<DWORD>(-1)) {
        OsError error = last_os_error("ResumeThread");
        // Failing that, the job's kill-on-close ends it as the job's handle closes.
        (void)TerminateJobObject(job, 1);
        return error;
    }
    return success();
}

}  // namespace

Result<Child> Child::start(const ChildRequest& wanted) {
    prepare_for_children();
    StreamEnds streams[3];
    const StdioMode modes[3] = {wanted.stdin_mode, wanted.stdout_mode, wanted.stderr_mode};
    for (int stream = 0; stream < 3; ++stream) {
        auto ends = stream_ends(stream, modes[stream]);
        if (!ends) return ends.error();
        streams[stream] = std::move(ends.value());
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams[0].theirs.get();
    startup.StartupInfo.hStdOutput = streams[1].theirs.get();
    startup.StartupInfo.hStdError = streams[2].theirs.get();
    std::vector<HANDLE> inherited;
    for (const auto& ends : streams) {
        if (ends.theirs.get() != nullptr) inherited.push_back(ends.theirs.get());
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
        auto created = windows::create_job();
        if (!created) return created.error();
        job = std::move(created.value());
        flags |= CREATE_SUSPENDED;
    }

    // No application name: the system takes the program from the command
    // line and, like a POSIX exec of a path, appends ".exe" to a name without
    // an extension.
    std::wstring command = windows::wide(command_line(wanted.program, wanted.arguments));
    std::u16string environment = environment_block(inherited_environment(), wanted.environment);
    // A watched child's debugger is the thread that creates it: the watch's.
    if (wanted.call_watch) flags |= DEBUG_PROCESS;
    OwnedHandle process;
    const auto create = [&]() -> Status {
        PROCESS_INFORMATION created{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags,
                            environment.data(), nullptr, &startup.StartupInfo, &created)) {
            return last_os_error("CreateProcessW " + wanted.program);
        }
        process = OwnedHandle(created.hProcess);
        const OwnedHandle thread(created.hThread);
        if (wanted.own_group) return run_in_job(job.get(), process.get(), thread.get());
        return success();
    };
    if (auto made = wanted.call_watch ? wanted.call_watch->start_watched(create) : create(); !made) {
        return made.error();
    }

    Child child;
    child.process_ = as_native(process.release());
    if (wanted.own_group) {
        child.group_ = as_native(job.release());
        windows::register_live_job(windows::as_handle(child.group_));
    }
    child.stdin_ = std::move(streams[0].ours);
    child.stdout_ = std::move(streams[1].ours);
    child.stderr_ = std::move(streams[2].ours);
    return child;
}

}  // namespace platform
