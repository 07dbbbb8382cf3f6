#include "stress/records/record_lines.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "stress/records/campaign_codec.hpp"
#include "stress/records/run_codec.hpp"
#include "stress/records/schedule_json.hpp"
#include "stress/records/summary_codec.hpp"

namespace stress {

struct RecordLines::TypedObject {
    std::string type;
    nlohmann::json object;
};

namespace {

// Each line of the file with its number (from 1), in order. A final line
// feed ends the last line; it starts none.
template <class Each>
void for_each_line(std::string_view file_text, Each each) {
    std::size_t number = 1;
    for (std::size_t start = 0; start < file_text.size(); ++number) {
        const auto end = std::min(file_text.find('\n', start), file_text.size());
        each(file_text.substr(start, end - start), number);
        start = end + 1;
    }
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// Why the parsed line is no object with a text member "type"; none when it is one.
std::optional<std::string> unreadable_reason(const nlohmann::json& object) {
    if (object.is_discarded()) return "not JSON";
    if (!object.is_object()) return "not a JSON object";
    if (!object.contains("type") || !object["type"].is_string()) return "no \"type\" member";
    return std::nullopt;
}

// The environment of the campaign a run object belongs to: its own
// "campaign" member's (a kept run.json), else the file's campaign's; none
// when neither records one, or the campaign cannot be read.
std::optional<EnvironmentDigest> recorded_environment(const nlohmann::json& run,
                                                      const std::optional<Campaign>& file_campaign) {
    try {
        if (const auto campaign = run.find("campaign"); campaign != run.end() && campaign->is_object()) {
            return campaign_from_json(*campaign).environment;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return file_campaign ? file_campaign->environment : std::nullopt;
}

}  // namespace

RecordLines::RecordLines(std::string_view file_text) {
    std::size_t last = 0;
    // Parsed whole: spacing and key order are the writer's choice, not something to search for.
    for_each_line(file_text, [&](std::string_view line, std::size_t number) {
        if (is_blank(line)) return;
        last = number;
        auto object = nlohmann::json::parse(line, nullptr, false);
        if (auto reason = unreadable_reason(object)) {
            unreadable_.push_back({number, std::move(*reason), false});
            return;
        }
        std::string type = object["type"].get<std::string>();
        objects_.push_back({std::move(type), std::move(object)});
    });
    if (!unreadable_.empty() && unreadable_.back().number == last) unreadable_.back().last = true;
}

RecordLines::RecordLines(RecordLines&&) noexcept = default;
RecordLines& RecordLines::operator=(RecordLines&&) noexcept = default;
RecordLines::~RecordLines() = default;

std::optional<Campaign> RecordLines::first_campaign() const {
    for (const auto& typed : objects_) {
        if (typed.type == "campaign") return campaign_from_json(typed.object);
    }
    return std::nullopt;
}

std::optional<Summary> RecordLines::last_summary() const {
    for (auto typed = objects_.rbegin(); typed != objects_.rend(); ++typed) {
        if (typed->type == "summary") return summary_from_json(typed->object);
    }
    return std::nullopt;
}

std::vector<RunRecord> RecordLines::runs() const {
    std::vector<RunRecord> runs;
    for (const auto& typed : objects_) {
        if (typed.type != "run") continue;
        // A run object without the members of a run is left out.
        try {
            runs.push_back(run_from_json(typed.object));
        } catch (const std::exception&) {}
    }
    return runs;
}

std::variant<RunToReplay, std::string> RecordLines::run_to_replay(std::uint64_t index) const {
    const nlohmann::json* found = nullptr;
    for (const auto& typed : objects_) {
        const auto member = typed.object.find("index");
        if (typed.type == "run" && member != typed.object.end() && member->is_number_unsigned() && *member == index) {
            found = &typed.object;
            break;
        }
    }
    if (!found) {
        if (unreadable_.empty()) return "no run with index " + std::to_string(index);
        // The run may be on a line that cannot be read: a replay of it cannot go on.
        return "no run with index " + std::to_string(index) + " among the lines that can be read; line " +
               std::to_string(unreadable_.front().number) + " is " + unreadable_.front().reason;
    }
    std::string reason;
    const auto schedule = schedule_from_run_object(*found, reason);
    if (!schedule) return "run " + std::to_string(index) + ": " + reason;
    std::optional<RunClass> run_class;
    try {
        run_class = class_from_name(found->at("class").get<std::string>());
    } catch (const std::exception&) {}
    if (!run_class) return "run " + std::to_string(index) + ": no known class";
    std::optional<Campaign> file_campaign;
    try {
        file_campaign = first_campaign();
    } catch (const std::exception&) {}  // a campaign that cannot be read records nothing to compare
    return RunToReplay{*schedule, *run_class, recorded_environment(*found, file_campaign)};
}

std::string unreadable_text(const std::string& file, const UnreadableLine& line) {
    return "'" + file + "' line " + std::to_string(line.number) + ": " + line.reason;
}

}  // namespace stress
