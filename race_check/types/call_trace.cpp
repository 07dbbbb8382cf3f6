#include "race_check/types/call_trace.hpp"

#include <algorithm>
#include <cctype>

namespace race_check {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Replaces every occurrence of `name` (when not empty) by `mask`.
void replace_all(std::string& text, std::string_view name, std::string_view mask) {
    if (name.empty()) return;
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + mask.size())) {
        text.replace(at, name.size(), mask);
    }
}

// Numbers a product makes up per run (times, process ids, counters, random
// ids) become "#": runs of three or more digits, and runs of eight or more
// hexadecimal digits that hold a digit.
std::string masked_numbers(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        bool digit = false;
        while (end < text.size() && is_hex(text[end])) digit |= is_digit(text[end++]);
        std::size_t digits = i;
        while (digits < end && is_digit(text[digits])) ++digits;
        const bool all_digits = digits == end;
        if (end > i && digit && ((all_digits && end - i >= 3) || end - i >= 8)) {
            out += '#';
            i = end;
        } else if (digits - i >= 3) {
            out += '#';
            i = digits;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The lock commands and operations as their headers name them; the numbers
// are Linux's, in which the Windows watch gives its locks too.
std::string command_name(std::string_view call, std::uint64_t flags) {
    if (call == "fcntl") {
        switch (flags) {
            case 5: return "F_GETLK";
            case 6: return "F_SETLK";
            case 7: return "F_SETLKW";
            case 36: return "F_OFD_GETLK";
            case 37: return "F_OFD_SETLK";
            case 38: return "F_OFD_SETLKW";
            default: return "cmd " + std::to_string(flags);
        }
    }
    if (call == "flock") {
        std::string name = (flags & 3) == 1 ? "LOCK_SH" : (flags & 3) == 2 ? "LOCK_EX" : "LOCK_UN";
        if (flags & 4) name += "|LOCK_NB";
        return name;
    }
    return {};
}

std::string signed_text(std::int64_t value) { return (value >= 0 ? "+" : "") + std::to_string(value); }

// "F_WRLCK 120+1": the type, then the first byte and the length ("+eof": to
// the end of the file), the first byte counted from the file's start, or
// from "cur" (the descriptor's offset) or "end".
std::string lock_text(const platform::RecordLock& lock) {
    using Lock = platform::RecordLock;
    std::string text = lock.type == Lock::Type::Read    ? "F_RDLCK "
                       : lock.type == Lock::Type::Write ? "F_WRLCK "
                                                        : "F_UNLCK ";
    if (lock.base == Lock::Base::Start) {
        text += std::to_string(lock.start);
    } else {
        text += (lock.base == Lock::Base::Current ? "cur" : "end") + signed_text(lock.start);
    }
    return text + (lock.length == 0 ? "+eof" : signed_text(lock.length));
}

// A loopback peer with its port masked: "127.0.0.1:#", "[::1]:#".
std::string masked_peer(std::string_view peer) { return std::string(peer.substr(0, peer.rfind(':'))) + ":#"; }

// The identity's words before its paths: the call's name, then its command.
std::vector<std::string_view> leading_words(std::string_view identity, std::size_t count) {
    std::vector<std::string_view> words;
    while (words.size() < count && !identity.empty()) {
        const auto end = std::min(identity.find(' '), identity.size());
        words.push_back(identity.substr(0, end));
        identity.remove_prefix(std::min(end + 1, identity.size()));
    }
    words.resize(count);
    return words;
}

}  // namespace

std::string_view call_maker_name(CallMaker maker) {
    switch (maker) {
        case CallMaker::Command: return "command";
        case CallMaker::Started: return "started";
        case CallMaker::Unknown: break;
    }
    return "unknown";
}

bool may_mark(const ObservedCall& call) {
    const auto words = leading_words(call.ref.identity, 3);
    const std::string_view name = words[0];
    static constexpr std::string_view opens[] = {"open", "openat", "openat2", "creat"};
    static constexpr std::string_view marks[] = {"rename",  "renameat",  "renameat2", "link",      "linkat",
                                                 "symlink", "symlinkat", "unlink",    "unlinkat",  "mkdir",
                                                 "mkdirat", "rmdir",     "truncate",  "ftruncate", "fallocate",
                                                 "write",   "pwrite64",  "writev",    "pwritev",   "pwritev2",
                                                 "sendto",  "sendmsg",   "sendmmsg",  "bind"};
    static constexpr std::string_view setting_locks[] = {"F_SETLK", "F_SETLKW", "F_OFD_SETLK", "F_OFD_SETLKW"};
    const auto among = [](const auto& list, std::string_view word) {
        return std::find(std::begin(list), std::end(list), word) != std::end(list);
    };
    if (among(opens, name)) return platform::opens_for_writing(call.flags);
    if (among(marks, name)) return true;
    if (name == "flock") return words[1].starts_with("LOCK_EX");
    if (name == "fcntl") return among(setting_locks, words[1]) && words[2] == "F_WRLCK";
    return false;
}

bool claim_seen(const std::vector<ObservedCall>& claim) {
    static constexpr std::string_view sends[] = {"sendto", "sendmsg", "sendmmsg"};
    std::size_t requests = 0;
    for (const ObservedCall& call : claim) {
        if (!may_mark(call)) continue;
        const std::string_view name = leading_words(call.ref.identity, 1)[0];
        if (std::find(std::begin(sends), std::end(sends), name) == std::end(sends)) return true;
        if (call.maker != CallMaker::Started && ++requests == 2) return true;
    }
    return false;
}

std::optional<std::string> inside_root(std::string_view path, std::string_view root) {
    if (root.empty() || !path.starts_with(root)) return std::nullopt;
    if (path.size() == root.size()) return std::string();
    if (path[root.size()] != '/') return std::nullopt;
    return std::string(path.substr(root.size() + 1));
}

std::string masked_path(std::string_view path, const RunNames& names) {
    std::string text(path);
    if (auto relative = inside_root(path, names.root)) text = relative->empty() ? "." : std::move(*relative);
    // The longest names first: the body holds neither of the others, but an
    // agent name may share digits with the session.
    replace_all(text, names.body, "<body>");
    replace_all(text, names.agent, "<agent>");
    replace_all(text, names.session_id, "<session>");
    return masked_numbers(text);
}

std::string call_identity(const platform::WatchedCall& call, const RunNames& names) {
    std::string identity = call.name;
    if (const auto command = command_name(call.name, call.flags); !command.empty()) identity += " " + command;
    if (call.record_lock) identity += " " + lock_text(*call.record_lock);
    identity += " " + (call.peer.empty() ? masked_path(call.path, names) : masked_peer(call.peer));
    if (!call.second_path.empty()) identity += " -> " + masked_path(call.second_path, names);
    return identity;
}

CallHoldRun call_hold_run(const CallHolds& holds) {
    const bool listener_at_call = holds.listener && *holds.listener != CallRef::before_any();
    if (holds.hook) {
        if (listener_at_call) return BothHeldAt{*holds.listener, *holds.hook};
        return HookHeldAt{*holds.hook};
    }
    if (listener_at_call) return ListenerHeldAt{*holds.listener};
    if (holds.listener) return HookFirstRecording{};
    return ListenerFirstRecording{};
}

bool holds_at_a_call(const CallHoldRun& run) {
    return !std::holds_alternative<ListenerFirstRecording>(run) && !std::holds_alternative<HookFirstRecording>(run);
}

}  // namespace race_check
