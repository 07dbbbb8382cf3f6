#include "race_check/call_trace.hpp"

#include <cctype>

namespace race_check {

std::string_view claimant_name(Claimant claimant) { return claimant == Claimant::Listener ? "listener" : "hook-check"; }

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
// are Linux's, which is where calls are watched.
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

}  // namespace

std::string masked_path(std::string_view path, const RunNames& names) {
    std::string text(path);
    if (!names.root.empty() && text.starts_with(names.root) &&
        (text.size() == names.root.size() || text[names.root.size()] == '/')) {
        text.erase(0, names.root.size());
        if (!text.empty()) text.erase(0, 1);
        if (text.empty()) text = ".";
    }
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
    identity += " " + masked_path(call.path, names);
    if (!call.second_path.empty()) identity += " -> " + masked_path(call.second_path, names);
    return identity;
}

}  // namespace race_check
