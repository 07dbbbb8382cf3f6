// Reading a --json file back: each line parsed once and known by its "type"
// member, whatever its spacing and key order; the campaign, run and summary
// objects decoded by their codecs; the lines that could not be read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stress/records/types/campaign.hpp"
#include "stress/records/types/run_record.hpp"
#include "stress/report/summary.hpp"

namespace stress {

// A line that is not a JSON object with a "type" text member: a line torn by
// a kill mid-write, or an edit gone wrong. Numbered from 1; `last`: it is the
// last line that is not blank (where a killed campaign leaves a torn one).
struct UnreadableLine {
    std::size_t number = 0;
    std::string reason;  // "not JSON", "not a JSON object", "no \"type\" member"
    bool last = false;
};

// "'FILE' line 7: not JSON".
std::string unreadable_text(const std::string& file, const UnreadableLine& line);

class RecordLines {
public:
    // Parses each line of the file text; blank lines are passed over.
    explicit RecordLines(std::string_view file_text);
    RecordLines(RecordLines&&) noexcept;
    RecordLines& operator=(RecordLines&&) noexcept;
    ~RecordLines();

    // The lines that are no object with a type, in order.
    const std::vector<UnreadableLine>& unreadable() const { return unreadable_; }

    // The first campaign object's campaign, the last summary object's
    // summary; none when no line holds one. Throw a std::exception naming
    // what is malformed.
    std::optional<Campaign> first_campaign() const;
    std::optional<Summary> last_summary() const;

    // The run objects, back as records (observation, timeline, class); an
    // object without the members of a run (cut short by a kill) is left out.
    std::vector<RunRecord> runs() const;

    // The run object with this index, as a replay needs it, or why there is
    // none (naming an unreadable line, which may have held it).
    std::variant<RunToReplay, std::string> run_to_replay(std::uint64_t index) const;

private:
    struct TypedObject;
    std::vector<TypedObject> objects_;  // in the file's order
    std::vector<UnreadableLine> unreadable_;
};

}  // namespace stress
