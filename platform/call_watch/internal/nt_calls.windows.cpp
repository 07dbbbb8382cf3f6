// The x64 calling convention at a stub's entry: the first four arguments in
// RCX, RDX, R8 and R9, the fifth on at [RSP+0x28] (past the return address
// and the callee's 32 bytes of home space).
#include "platform/call_watch/internal/nt_calls.windows.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/internal/windows_handle.hpp"
#include "platform/internal/windows_wide.hpp"

namespace platform::windows {

namespace {

// Linux's open flags, in which an open's intent is told on both.
constexpr std::uint64_t o_wronly = 01, o_rdwr = 02, o_creat = 0100, o_excl = 0200, o_trunc = 01000, o_append = 02000,
                        o_directory = 0200000;
// Linux's renameat2 flag for a rename that keeps an existing target; the
// fcntl lock commands.
constexpr std::uint64_t rename_noreplace = 1, f_setlk = 6, f_setlkw = 7;

// An open's disposition and its option for a folder, as ntdll takes them.
enum Disposition : std::uint64_t {
    supersede,
    open_existing,
    create_new,
    open_or_create,
    overwrite,
    overwrite_or_create
};
constexpr std::uint64_t directory_file_option = 1, delete_on_close_option = 0x1000;

// The x64 layouts of OBJECT_ATTRIBUTES and UNICODE_STRING, as far as they are read.
struct RemoteObjectAttributes {
    std::uint32_t length;
    std::uint64_t root_directory;
    std::uint64_t object_name;
};
struct RemoteUnicodeString {
    std::uint16_t length, maximum_length;
    std::uint64_t buffer;
};
static_assert(sizeof(RemoteObjectAttributes) == 24 && sizeof(RemoteUnicodeString) == 16);

// A UNICODE_STRING's text is at most 32 Ki characters long.
constexpr std::size_t name_bytes_cap = 65534;
// A rename's information block: the target's name and a few fields.
constexpr std::size_t rename_block_cap = name_bytes_cap + 24;

// The `count` stack arguments from the fifth on.
template <std::size_t count>
std::optional<std::array<std::uint64_t, count>> stack_arguments(HANDLE process, const CONTEXT& context) {
    return read_value<std::array<std::uint64_t, count>>(process, context.Rsp + 0x28);
}

std::string utf8_of(const std::vector<unsigned char>& bytes) {
    const std::wstring_view text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    return narrow(text);
}

// The path a handle of the debuggee is open on, as its final path; empty
// when it has none (a pipe, a console) or it cannot be had.
std::string handle_path(HANDLE process, std::uint64_t handle) {
    if (handle == 0) return {};
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(handle), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    const OwnedHandle owned(copy);
    if (GetFileType(copy) != FILE_TYPE_DISK) return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(copy, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0) return {};
        if (length < path.size()) return narrow(std::wstring_view(path.data(), length));
        if (length > name_bytes_cap) return {};
        path.resize(length + 1);
    }
}

// `name` joined to the folder that `folder_handle` is open on, when there is one.
std::string relative_to(HANDLE process, std::uint64_t folder_handle, std::string name) {
    if (folder_handle == 0) return name;
    const std::string folder = handle_path(process, folder_handle);
    if (folder.empty()) return {};
    return name.empty() ? folder : folder + "\\" + name;
}

// The object name of an OBJECT_ATTRIBUTES, joined to its root folder.
std::string object_path(HANDLE process, std::uint64_t attributes) {
    const auto object = read_value<RemoteObjectAttributes>(process, attributes);
    if (!object || object->object_name == 0) return {};
    const auto name = read_value<RemoteUnicodeString>(process, object->object_name);
    if (!name) return {};
    const std::size_t bytes = std::min<std::size_t>(name->length, name_bytes_cap);
    const auto text = bytes == 0 ? std::vector<unsigned char>{} : read_memory(process, name->buffer, bytes);
    if (bytes != 0 && text.empty()) return {};
    return relative_to(process, object->root_directory, utf8_of(text));
}

std::uint64_t open_flags(std::uint64_t access, std::uint64_t disposition, std::uint64_t options) {
    constexpr std::uint64_t reading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    constexpr std::uint64_t writing = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL;
    std::uint64_t flags = 0;
    if ((access & writing) != 0) flags |= (access & reading) != 0 ? o_rdwr : o_wronly;
    if ((access & FILE_APPEND_DATA) != 0 && (access & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL)) == 0) {
        flags |= o_append;
    }
    switch (disposition) {
        case supersede:
        case overwrite_or_create: flags |= o_creat | o_trunc; break;
        case create_new: flags |= o_creat | o_excl; break;
        case open_or_create: flags |= o_creat; break;
        case overwrite: flags |= o_trunc; break;
        default: break;
    }
    if ((options & directory_file_option) != 0) flags |= o_directory;
    return flags;
}

// An open whose handle deletes the file as it closes (DeleteFileW's way) is
// the deletion: the file is gone for everyone from the handle's close.
std::string open_name(std::uint64_t options) { return (options & delete_on_close_option) != 0 ? "unlinkat" : "openat"; }

// An open of an existing file that neither reads nor writes it and does not
// delete it as it closes: a handle taken to rename the file, to read its
// attributes or its final name, or to wait on it. It changes nothing, and
// what is done through it is a call of its own; reported, it would read as a
// second open of the file a claim has read (a rename takes one), which is
// how a claimant's loop going round looks.
bool opens_for_nothing(std::uint64_t access, std::uint64_t disposition, std::uint64_t options) {
    constexpr std::uint64_t content = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_EXECUTE |
                                      GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED;
    return disposition == open_existing && (access & content) == 0 && (options & delete_on_close_option) == 0;
}

WatchedCall named(std::string name, std::string path, std::uint64_t flags = 0) {
    WatchedCall call;
    call.name = std::move(name);
    call.path = std::move(path);
    call.flags = flags;
    return call;
}

// NtSetInformationFile(handle, status, information, length, class).
std::optional<WatchedCall> information_change(HANDLE process, const CONTEXT& context) {
    const auto stack = stack_arguments<1>(process, context);
    if (!stack) return std::nullopt;
    const auto kind = static_cast<std::uint32_t>((*stack)[0]);
    const std::uint64_t handle = context.Rcx, block = context.R8;
    switch (kind) {
        case 10:    // FileRenameInformation
        case 65: {  // FileRenameInformationEx
            const auto bytes = read_memory(process, block, std::min<std::uint64_t>(context.R9, rename_block_cap));
            if (bytes.size() < 20) return std::nullopt;
            std::uint32_t replace = 0, name_length = 0;
            std::uint64_t folder = 0;
            std::memcpy(&replace, bytes.data(), sizeof replace);
            std::memcpy(&folder, bytes.data() + 8, sizeof folder);
            std::memcpy(&name_length, bytes.data() + 16, sizeof name_length);
            // Class 10 has a BOOLEAN where class 65 has its flags (bit 0 the same).
            const bool replaces = (kind == 10 ? replace & 0xff : replace & 1) != 0;
            const std::size_t name_end = 20 + std::min<std::size_t>(name_length, bytes.size() - 20);
            const std::vector<unsigned char> name(bytes.begin() + 20, bytes.begin() + name_end);
            // Linux's rename replaces; renameat2 is the call that can refuse to.
            WatchedCall call = replaces ? named("rename", handle_path(process, handle))
                                        : named("renameat2", handle_path(process, handle), rename_noreplace);
            call.second_path = relative_to(process, folder, utf8_of(name));
            return call;
        }
        case 13:    // FileDispositionInformation: a BOOLEAN
        case 64: {  // FileDispositionInformationEx: flags, bit 0 to delete
            const auto disposition = read_value<std::uint32_t>(process, block);
            if (!disposition || ((kind == 13 ? *disposition & 0xff : *disposition & 1) == 0)) return std::nullopt;
            return named("unlinkat", handle_path(process, handle));
        }
        case 19: return named("fallocate", handle_path(process, handle));  // FileAllocationInformation
        case 20: return named("ftruncate", handle_path(process, handle));  // FileEndOfFileInformation
        default: return std::nullopt;
    }
}

// NtLockFile(handle, event, routine, context, status, offset, length, key,
// fail_at_once, exclusive) and NtUnlockFile(handle, status, offset, length, key).
std::optional<WatchedCall> lock_call(HANDLE process, const CONTEXT& context, bool locking) {
    std::uint64_t offset_at = context.R8, length_at = context.R9, fail_at_once = 1, exclusive = 0;
    if (locking) {
        const auto stack = stack_arguments<6>(process, context);
        if (!stack) return std::nullopt;
        offset_at = (*stack)[1];
        length_at = (*stack)[2];
        fail_at_once = (*stack)[4] & 0xff;
        exclusive = (*stack)[5] & 0xff;
    }
    WatchedCall call = named("fcntl", handle_path(process, context.Rcx), fail_at_once != 0 ? f_setlk : f_setlkw);
    const auto offset = read_value<std::int64_t>(process, offset_at);
    const auto length = read_value<std::int64_t>(process, length_at);
    if (offset && length) {
        using Lock = RecordLock;
        const Lock::Type type = !locking ? Lock::Type::Unlock : exclusive != 0 ? Lock::Type::Write : Lock::Type::Read;
        call.record_lock = Lock{type, Lock::Base::Start, *offset, *length};
    }
    return call;
}

// Drops the prefixes of Windows's long and NT forms, keeps a UNC path's two
// leading separators, and turns every separator into '/'.
std::string folded(std::string_view path) {
    for (const std::string_view prefix : {"\\\\?\\UNC\\", "\\??\\UNC\\"}) {
        if (path.starts_with(prefix)) return folded("\\\\" + std::string(path.substr(prefix.size())));
    }
    for (const std::string_view prefix : {"\\\\?\\", "\\??\\", "\\\\.\\"}) {
        if (path.starts_with(prefix)) path.remove_prefix(prefix.size());
    }
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    while (text.size() > 1 && text.back() == '/' && !text.ends_with(":/")) text.pop_back();
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// The root's final path: links, junctions and short names resolved.
std::string final_path_of(const std::string& root) {
    const HANDLE folder = CreateFileW(wide(root).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return {};
    const OwnedHandle owned(folder);
    return handle_path(GetCurrentProcess(), reinterpret_cast<std::uint64_t>(folder));
}

// Wine's kernel32 tells a path's Unix name, and its Z: drive is the Unix root.
std::string wine_unix_form(const std::string& root) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) return {};
    const auto unix_name =
        reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(kernel32, "wine_get_unix_file_name")));
    if (unix_name == nullptr) return {};
    char* name = unix_name(wide(root).c_str());
    if (name == nullptr) return {};
    std::string form = "Z:" + std::string(name);
    (void)HeapFree(GetProcessHeap(), 0, name);
    return form;
}

}  // namespace

std::optional<WatchedCall> decoded_call(NtEntry entry, HANDLE process, const CONTEXT& context) {
    switch (entry) {
        case NtEntry::CreateFile: {
            // (handle out, access, attributes, status, size, file attributes, sharing, disposition, options, ...)
            const auto stack = stack_arguments<5>(process, context);
            if (!stack) return std::nullopt;
            const std::uint64_t disposition = (*stack)[3] & 0xffffffff, options = (*stack)[4] & 0xffffffff;
            if (opens_for_nothing(context.Rdx, disposition, options)) return std::nullopt;
            return named(open_name(options), object_path(process, context.R8),
                         open_flags(context.Rdx, disposition, options));
        }
        case NtEntry::OpenFile: {
            // (handle out, access, attributes, status, sharing, options)
            const auto stack = stack_arguments<2>(process, context);
            if (!stack) return std::nullopt;
            const std::uint64_t options = (*stack)[1] & 0xffffffff;
            if (opens_for_nothing(context.Rdx, open_existing, options)) return std::nullopt;
            return named(open_name(options), object_path(process, context.R8),
                         open_flags(context.Rdx, open_existing, options));
        }
        case NtEntry::QueryAttributesFile:
        case NtEntry::QueryFullAttributesFile: return named("newfstatat", object_path(process, context.Rcx));
        case NtEntry::QueryDirectoryFile:
        case NtEntry::QueryDirectoryFileEx: return named("getdents64", handle_path(process, context.Rcx));
        case NtEntry::SetInformationFile: return information_change(process, context);
        case NtEntry::DeleteFile: return named("unlinkat", object_path(process, context.Rcx));
        case NtEntry::LockFile: return lock_call(process, context, true);
        case NtEntry::UnlockFile: return lock_call(process, context, false);
        case NtEntry::WriteFile: {
            // (handle, event, routine, context, status, buffer, length, offset, key)
            const auto stack = stack_arguments<4>(process, context);
            if (!stack) return std::nullopt;
            return named((*stack)[3] != 0 ? "pwrite64" : "write", handle_path(process, context.Rcx));
        }
    }
    return std::nullopt;
}

RootForms::RootForms(std::string root) : given_(std::move(root)) {
    while (given_.size() > 3 && (given_.back() == '\\' || given_.back() == '/')) given_.pop_back();
    for (const std::string& form : {given_, final_path_of(given_), wine_unix_form(given_)}) {
        if (form.empty()) continue;
        std::string key = lower(folded(form));
        if (key.ends_with('/')) key.pop_back();  // a drive's root: "c:"
        if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(std::move(key));
    }
}

std::optional<std::string> RootForms::under_root(std::string_view path) const {
    if (path.empty()) return std::nullopt;
    const std::string text = folded(path);
    const std::string key_text = lower(text);
    for (const std::string& key : keys_) {
        if (!key_text.starts_with(key)) continue;
        if (key_text.size() != key.size() && key_text[key.size()] != '/') continue;
        return given_ + text.substr(key.size());
    }
    return std::nullopt;
}

}  // namespace platform::windows
