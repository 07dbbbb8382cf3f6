// A process under our debugging: its memory read, ntdll's file-system entry
// points found through the module's export table, and breakpoints written at
// them. Only the call watch's debug thread uses it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::windows {

// The ntdll entry points the watch stops at.
enum class NtEntry {
    CreateFile,
    OpenFile,
    QueryAttributesFile,
    QueryFullAttributesFile,
    QueryDirectoryFile,
    QueryDirectoryFileEx,
    SetInformationFile,
    DeleteFile,
    LockFile,
    UnlockFile,
    WriteFile,
};

// The bytes every x64 system-call stub of ntdll starts with: mov r10, rcx.
inline constexpr unsigned char stub_start[3] = {0x4c, 0x8b, 0xd1};

// Bytes copied out of the debuggee; empty when the read failed or came short.
std::vector<unsigned char> read_memory(HANDLE process, std::uint64_t address, std::size_t size);

// A pointer-sized or smaller value of the debuggee's; none when unreadable.
template <typename Value>
std::optional<Value> read_value(HANDLE process, std::uint64_t address) {
    Value value{};
    SIZE_T got = 0;
    if (address == 0 ||
        !ReadProcessMemory(process, reinterpret_cast<const void*>(address), &value, sizeof value, &got) ||
        got != sizeof value) {
        return std::nullopt;
    }
    return value;
}

// A process's breakpoints at ntdll's watched entries, once that module has
// loaded. The original first byte is 0x4c for every one (a stub's start), so
// a trapped thread goes on by the stub's first instruction done by hand.
class Breakpoints {
public:
    // When the module at `base` is ntdll: writes a breakpoint at each watched
    // entry that starts as a system-call stub; true when it was ntdll.
    bool install_if_ntdll(HANDLE process, std::uint64_t base);
    // At the loader's breakpoint, when no module load showed ntdll: ntdll
    // lies at the same address in every process of a session, so ours says where.
    void install_at_loader_break(HANDLE process);
    // The entry whose breakpoint lies at `address`, if it is one of ours.
    std::optional<NtEntry> at(std::uint64_t address) const;
    bool installed() const { return !entries_.empty(); }

private:
    std::map<std::uint64_t, NtEntry> entries_;
};

}  // namespace platform::windows
