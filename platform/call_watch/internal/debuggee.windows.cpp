#include "platform/call_watch/internal/debuggee.windows.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace platform::windows {

namespace {

struct NamedEntry {
    std::string_view name;
    NtEntry entry;
};

constexpr NamedEntry watched_entries[] = {
    {"NtCreateFile", NtEntry::CreateFile},
    {"NtOpenFile", NtEntry::OpenFile},
    {"NtQueryAttributesFile", NtEntry::QueryAttributesFile},
    {"NtQueryFullAttributesFile", NtEntry::QueryFullAttributesFile},
    {"NtQueryDirectoryFile", NtEntry::QueryDirectoryFile},
    {"NtQueryDirectoryFileEx", NtEntry::QueryDirectoryFileEx},
    {"NtSetInformationFile", NtEntry::SetInformationFile},
    {"NtDeleteFile", NtEntry::DeleteFile},
    {"NtLockFile", NtEntry::LockFile},
    {"NtUnlockFile", NtEntry::UnlockFile},
    {"NtWriteFile", NtEntry::WriteFile},
};

// ntdll's export table is some tens of KiB; anything far larger is not it.
constexpr std::uint32_t export_table_cap = 1u << 20;

// The export directory of the module at `base`: its address and size, from
// the module's PE headers.
std::optional<IMAGE_DATA_DIRECTORY> export_directory(HANDLE process, std::uint64_t base) {
    const auto dos = read_value<IMAGE_DOS_HEADER>(process, base);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
    const auto nt = read_value<IMAGE_NT_HEADERS64>(process, base + static_cast<std::uint32_t>(dos->e_lfanew));
    if (!nt || nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) {
        return std::nullopt;
    }
    const IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0 || directory.Size < sizeof(IMAGE_EXPORT_DIRECTORY) ||
        directory.Size > export_table_cap) {
        return std::nullopt;
    }
    return directory;
}

// The export table copied whole (one read: each read of a debuggee's memory
// costs a system call), with the names its tables point at inside it.
class ExportTable {
public:
    ExportTable(std::vector<unsigned char> bytes, std::uint32_t rva) : bytes_(std::move(bytes)), rva_(rva) {}

    const IMAGE_EXPORT_DIRECTORY& directory() const {
        return *reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(bytes_.data());
    }
    // The NUL-ended text at `rva`, when it lies in the copy.
    std::string_view text(std::uint32_t rva) const {
        if (rva < rva_ || rva - rva_ >= bytes_.size()) return {};
        const auto* start = reinterpret_cast<const char*>(bytes_.data()) + (rva - rva_);
        return {start, strnlen(start, bytes_.size() - (rva - rva_))};
    }
    // Entry `index` of the table of `Value`s at `rva`, when it lies in the copy.
    template <typename Value>
    std::optional<Value> item(std::uint32_t rva, std::uint32_t index) const {
        const std::uint64_t offset = std::uint64_t{rva} - rva_ + std::uint64_t{index} * sizeof(Value);
        if (rva < rva_ || offset + sizeof(Value) > bytes_.size()) return std::nullopt;
        Value value;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }

private:
    std::vector<unsigned char> bytes_;
    std::uint32_t rva_;
};

bool is_ntdll(std::string_view name) {
    return name.size() == 9 && std::equal(name.begin(), name.end(), "ntdll.dll", [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           });
}

}  // namespace

std::vector<unsigned char> read_memory(HANDLE process, std::uint64_t address, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<const void*>(address), bytes.data(), size, &got) || got != size) {
        return {};
    }
    return bytes;
}

bool Breakpoints::install_if_ntdll(HANDLE process, std::uint64_t base) {
    const auto directory = export_directory(process, base);
    if (!directory) return false;
    auto bytes = read_memory(process, base + directory->VirtualAddress, directory->Size);
    if (bytes.empty()) return false;
    const ExportTable table(std::move(bytes), directory->VirtualAddress);
    const IMAGE_EXPORT_DIRECTORY& exports = table.directory();
    if (!is_ntdll(table.text(exports.Name))) return false;
    for (std::uint32_t i = 0; i < exports.NumberOfNames; ++i) {
        const auto name_rva = table.item<std::uint32_t>(exports.AddressOfNames, i);
        const auto ordinal = table.item<std::uint16_t>(exports.AddressOfNameOrdinals, i);
        if (!name_rva || !ordinal) break;
        const std::string_view name = table.text(*name_rva);
        const auto watched = std::find_if(std::begin(watched_entries), std::end(watched_entries),
                                          [&](const NamedEntry& entry) { return entry.name == name; });
        if (watched == std::end(watched_entries)) continue;
        const auto function = table.item<std::uint32_t>(exports.AddressOfFunctions, *ordinal);
        if (!function) continue;
        const std::uint64_t address = base + *function;
        // Only a stub can go on without its first byte: anything else keeps running unwatched.
        const auto start = read_memory(process, address, sizeof stub_start);
        if (start.empty() || !std::equal(start.begin(), start.end(), std::begin(stub_start))) continue;
        const unsigned char trap = 0xcc;
        SIZE_T written = 0;
        if (!WriteProcessMemory(process, reinterpret_cast<void*>(address), &trap, 1, &written) || written != 1) {
            continue;
        }
        (void)FlushInstructionCache(process, reinterpret_cast<void*>(address), 1);
        entries_[address] = watched->entry;
    }
    return true;
}

void Breakpoints::install_at_loader_break(HANDLE process) {
    if (installed()) return;
    if (const HMODULE ours = GetModuleHandleW(L"ntdll.dll"); ours != nullptr) {
        (void)install_if_ntdll(process, reinterpret_cast<std::uint64_t>(ours));
    }
}

std::optional<NtEntry> Breakpoints::at(std::uint64_t address) const {
    const auto found = entries_.find(address);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

}  // namespace platform::windows
