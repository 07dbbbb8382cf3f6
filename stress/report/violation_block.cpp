#include "stress/report/violation_block.hpp"

#include "product/contract.hpp"
#include "stress/report/final_table.hpp"
#include "stress/report/race_window.hpp"
#include "stress/report/replay_text.hpp"
#include "stress/report/run_text.hpp"

namespace stress {

namespace {

using race_check::Claimant;
using race_check::ObservedCall;

std::string console_call(const ObservedCall& call) { return agent_relative(call_ref_text(call.ref)); }

// "listener", "hook-check": as a headline names the claimant.
std::string claimant_word(Claimant claimant) { return std::string(race_check::claimant_name(claimant)); }

// "the listener", "hook-check": as a sentence names it.
std::string sentence_name(Claimant claimant) {
    return claimant == Claimant::Listener ? "the listener" : claimant_word(claimant);
}

Claimant other_claimant(Claimant claimant) {
    return claimant == Claimant::Listener ? Claimant::HookCheck : Claimant::Listener;
}

std::string calls_counted(std::size_t count) { return std::to_string(count) + (count == 1 ? " call" : " calls"); }

// "meanwhile hook-check made 9 calls, then `a`, `b`": the last calls, those
// nearest the other claimant's mark, as many as fit in `room` columns (the
// last one always).
std::string meanwhile_line(Claimant who, const std::vector<ObservedCall>& calls, std::size_t room) {
    const std::string start = "meanwhile " + sentence_name(who) + " made ";
    if (calls.empty()) return start + "no watched call";
    std::string list;
    std::size_t shown_calls = 0;
    for (std::size_t k = calls.size(); k-- > 0;) {
        const std::string longer = console_call(calls[k]) + (list.empty() ? "" : ", " + list);
        const std::string line = start + (k > 0 ? calls_counted(k) + ", then " : "") + longer;
        if (shown_calls > 0 && text_columns(line) > room) break;
        list = longer;
        ++shown_calls;
    }
    const std::size_t omitted = calls.size() - shown_calls;
    return start + (omitted > 0 ? calls_counted(omitted) + ", then " : "") + list;
}

// The lines of the first held window: the held call, the one before it (and,
// where it fits, what the two say of a violation), and the other claimant's
// calls meanwhile.
std::vector<std::string> window_lines(const HeldWindow& window, bool violation, std::size_t room) {
    std::vector<std::string> lines{"held before " + console_call(window.at)};
    if (window.previous) {
        std::string line = "just after " + console_call(*window.previous);
        const std::string meaning = ": " + sentence_name(window.held) + "'s claim is not atomic between the two";
        if (violation && text_columns(line + meaning) <= room) line += meaning;
        lines.push_back(line);
    } else {
        lines.push_back("no watched call before it");
    }
    lines.push_back(meanwhile_line(other_claimant(window.held), window.between, room));
    return lines;
}

// A second held window in one line: "then hook-check held before `X` while the listener made 4 calls".
std::string second_window_line(const HeldWindow& window) {
    return "then " + claimant_word(window.held) + " held before " + console_call(window.at) + " while " +
           sentence_name(other_claimant(window.held)) + " made " + calls_counted(window.between.size());
}

}  // namespace

std::string agent_relative(std::string text) {
    const std::string folder = std::string(product::dorv_directory) + "/" + product::agents_directory + "/<agent>";
    for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
        const auto end = at + folder.size();
        if (end < text.size() && text[end] == '/') {
            text.erase(at, folder.size() + 1);
        } else {
            text.replace(at, folder.size(), ".");
            ++at;
        }
    }
    return text;
}

std::string violation_block(const NotedRun& run, std::string_view lead, std::string_view indent, bool replay_hint) {
    const RunRecord& record = run.record;
    const auto windows = record.observation.calls ? held_windows(*record.observation.calls) : std::vector<HeldWindow>{};
    std::string headline = run_number(record.index) + ": " + class_words(record.run_class) + ", ";
    if (windows.empty()) {
        headline += agent_relative(timing_text(record));
    } else {
        headline += claimant_word(windows.front().held) + " held" +
                    (windows.size() > 1 ? ", then " + claimant_word(windows[1].held) : "");
    }
    if (!run.kept_folder.empty()) headline += ", kept in " + run.kept_folder;

    std::vector<std::string> lines;
    const std::size_t room = console_columns - text_columns(indent);
    if (!windows.empty()) lines = window_lines(windows.front(), is_violation(record.run_class), room);
    if (windows.size() > 1) lines.push_back(second_window_line(windows[1]));
    if (!run.record_file.empty() || replay_hint) lines.push_back("replay: " + replay_command(run));

    std::string block = std::string(lead) + headline + "\n";
    for (const auto& line : lines) block += std::string(indent) + line + "\n";
    return block;
}

}  // namespace stress
