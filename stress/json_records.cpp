/*
 * Turns campaigns, runs and summaries into one-line JSON objects and reads them back. Writing goes
 * through JsonObject with small helpers for lists, counts and null values; reading picks lines by
 * their type marker, parses them with nlohmann::json and fills the structures field by field,
 * throwing on a missing or ill-fitting value. The public readers catch those exceptions and turn
 * them into a reason or a skipped run. Counts are stored per gap bucket, and totals and bound are
 * worked out from them on writing. The keys are spelled out separately in writers and readers, so
 * a rename has to reach both sides.
 */
#include "stress/json_records.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "race_check/verdict.hpp"
#include "runner/text/decimal.hpp"
#include "runner/text/json_object.hpp"
#include "stress/binomial_bound.hpp"

namespace stress {

using runner::JsonObject;

namespace {

// The start of a product's standard error that a record keeps.
constexpr std::size_t stderr_kept = 1024;

// The stages run_from tries when it turns a name back into a stage. A stage added to the enum has
// to be added here and in stage_name; a name that matches none of these leaves the record's
// default stage in place.
constexpr race_check::RaceStage all_stages[] = {race_check::RaceStage::Setup,     race_check::RaceStage::Session,
                                                race_check::RaceStage::Send,      race_check::RaceStage::HookCheck,
                                                race_check::RaceStage::Surfacing, race_check::RaceStage::Shutdown,
                                                race_check::RaceStage::Done};

std::string_view stage_name(race_check::RaceStage stage) {
    switch (stage) {
        case race_check::RaceStage::Setup: return "setup";
        case race_check::RaceStage::Session: return "session";
        case race_check::RaceStage::Send: return "send";
        case race_check::RaceStage::HookCheck: return "hook_check";
        case race_check::RaceStage::Surfacing: return "surfacing";
        case race_check::RaceStage::Shutdown: return "shutdown";
        case race_check::RaceStage::Done: return "done";
    }
    return "unknown";
}

// "[a,b,...]" of the items, each written by `write`.
template <class Items, class Write>
std::string array_of(const Items& items, Write write) {
    std::string out = "[";
    for (const auto& item : items) {
        // The length is 1 until something follows the bracket, so no comma comes before the first
        // item. This relies on `write` appending at least one character for each item.
        if (out.size() > 1) out += ',';
        write(out, item);
    }
    return out + "]";
}

std::string optional_code(const std::optional<int>& code) { return code ? std::to_string(*code) : "null"; }

std::string optional_seconds(const std::optional<race_check::RaceObservation::Elapsed>& elapsed) {
    return elapsed ? runner::seconds_decimal(*elapsed) : "null";
}

void write_counts(JsonObject& object, const ClassCounts& counts) {
    for (const RunClass run_class : all_run_classes) object.integer(class_name(run_class), counts[run_class]);
}

// Shared by the standalone campaign line and the nested campaign objects. The counterparts are
// campaign_from and range_from, which throw when one of these keys is missing.
void write_campaign_fields(JsonObject& object, const Campaign& campaign) {
    object.text("campaign_id", campaign.id)
        .integer("seed", campaign.seed)
        .text("strategy", campaign.strategy)
        .text("command_line", campaign.command_line)
        .text("product", campaign.product)
        .text("started", campaign.started)
        .integer("gap_min_ms", campaign.gap.min_ms)
        .integer("gap_max_ms", campaign.gap.max_ms);
}

// Has no type member: for_each_object looks for its marker anywhere in a line, so a nested object
// with a type would make a run or summary line pass for a campaign line.
std::string campaign_object(const Campaign& campaign) {
    JsonObject object;
    write_campaign_fields(object, campaign);
    return object.str();
}

std::string timeline_json(const race_check::Timeline& timeline) {
    return array_of(timeline.events(), [](std::string& out, const race_check::TimelineEvent& event) {
        JsonObject object;
        object.word("event", race_check::timeline_event_name(event.kind)).integer("us", event.at.count());
        if (event.body) object.boolean("body", true);
        out += object.str();
    });
}

// Judged runs: those that could show a violation.
std::uint64_t judged(const ClassCounts& counts) { return counts.total() - counts.other(); }

ClassCounts counts_from(const nlohmann::json& object) {
    ClassCounts counts;
    for (const RunClass run_class : all_run_classes) {
        counts.add(run_class, object.at(std::string(class_name(run_class))).get<std::uint64_t>());
    }
    return counts;
}

GapRange range_from(const nlohmann::json& object) {
    const GapRange range{object.at("gap_min_ms").get<std::uint32_t>(), object.at("gap_max_ms").get<std::uint32_t>()};
    if (range.min_ms > range.max_ms) throw std::out_of_range("gap_min_ms is above gap_max_ms");
    return range;
}

Campaign campaign_from(const nlohmann::json& object) {
    Campaign campaign;
    campaign.id = object.at("campaign_id").get<std::string>();
    campaign.seed = object.at("seed").get<std::uint64_t>();
    campaign.strategy = object.at("strategy").get<std::string>();
    campaign.command_line = object.at("command_line").get<std::string>();
    campaign.product = object.at("product").get<std::string>();
    campaign.started = object.at("started").get<std::string>();
    campaign.gap = range_from(object);
    return campaign;
}

// Rebuilds a summary from its own range: the tally lays out its buckets from gap_min_ms and
// gap_max_ms, and the stored counts are then put into them. The runs, violations, totals, seeds
// and bound members are not read, since they are derived from the rest.
Summary summary_from(const nlohmann::json& object) {
    Summary summary{GapTally(range_from(object)), {}, {}};
    for (const auto& campaign : object.at("campaigns")) summary.campaigns.push_back(campaign_from(campaign));
    summary.end.interrupted = object.at("interrupted").get<bool>();
    summary.end.in_flight_dropped = object.at("in_flight_dropped").get<std::uint64_t>();
    if (!object.at("runs_to_first_violation").is_null()) {
        summary.end.runs_to_first_violation = object.at("runs_to_first_violation").get<std::uint64_t>();
    }
    const auto& buckets = object.at("buckets");
    auto& tally_buckets = summary.tally.buckets();
    // Checked before the loop, which indexes both lists with the same k. The edges must agree too,
    // or counts would land under gaps they were not taken at.
    if (buckets.size() != tally_buckets.size()) throw std::out_of_range("the buckets do not fit the gap range");
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        if (buckets[k].at("first_ms").get<std::uint32_t>() != tally_buckets[k].first_ms ||
            buckets[k].at("last_ms").get<std::uint32_t>() != tally_buckets[k].last_ms) {
            throw std::out_of_range("the buckets do not fit the gap range");
        }
        tally_buckets[k].counts = counts_from(buckets[k]);
    }
    return summary;
}

std::optional<race_check::TimelineEventKind> event_kind_from_name(std::string_view name) {
    // Walks the enum by number, which needs its values to run from 0 without holes and
    // ListenerExited to stay the last one; a kind placed after it would not be found.
    for (int k = 0; k <= static_cast<int>(race_check::TimelineEventKind::ListenerExited); ++k) {
        const auto kind = static_cast<race_check::TimelineEventKind>(k);
        if (race_check::timeline_event_name(kind) == name) return kind;
    }
    return std::nullopt;
}

std::optional<race_check::RaceObservation::Elapsed> seconds_from(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return std::chrono::duration_cast<race_check::RaceObservation::Elapsed>(
        std::chrono::duration<double>(value.get<double>()));
}

// Restores only part of a record: the outputs and standard errors are not in the line and the
// schedule is not read, so those fields stay at their defaults. Missing required members and an
// unknown class throw, while an unknown stage or event kind is passed over.
RunRecord run_from(const nlohmann::json& object) {
    RunRecord record;
    record.index = object.at("index").get<std::uint64_t>();
    record.gap = std::chrono::milliseconds(object.at("gap_ms").get<std::uint64_t>());
    const auto run_class = class_from_name(object.at("class").get<std::string>());
    if (!run_class) throw std::out_of_range("unknown class");
    record.run_class = *run_class;
    auto& seen = record.observation;
    for (const auto stage : all_stages) {
        if (stage_name(stage) == object.at("stage").get<std::string>()) seen.stage = stage;
    }
    if (!object.at("send_exit_code").is_null()) seen.send_exit_code = object.at("send_exit_code").get<int>();
    if (!object.at("hook_exit_code").is_null()) seen.hook_exit_code = object.at("hook_exit_code").get<int>();
    seen.bound_hit = object.at("bound_hit").get<bool>();
    seen.agent = object.at("agent").get<std::string>();
    seen.body = object.at("body").get<std::string>();
    if (!object.at("failure").is_null()) record.failure = object.at("failure").get<std::string>();
    const auto& seconds = object.at("seconds");
    seen.send_exited = seconds_from(seconds.at("send_exited"));
    seen.hook_started = seconds_from(seconds.at("hook_started"));
    seen.hook_exited = seconds_from(seconds.at("hook_exited"));
    seen.finished = seconds_from(seconds.at("finished"));
    // The timeline starts at the clock's epoch and each event is placed at the epoch plus its
    // stored offset, so an event with us 1500 again lies 1500 microseconds after the start. A line
    // without a timeline gives an empty one, not a null pointer.
    seen.timeline = std::make_shared<race_check::Timeline>(race_check::Timeline::Clock::time_point{});
    for (const auto& event : object.value("timeline", nlohmann::json::array())) {
        const auto kind = event_kind_from_name(event.at("event").get<std::string>());
        if (!kind) continue;  // a kind a later version added
        seen.timeline->record_at(*kind,
                                 race_check::Timeline::Clock::time_point{} +
                                     std::chrono::microseconds(event.at("us").get<std::int64_t>()),
                                 event.value("body", false));
    }
    return record;
}

// Each line of the file that holds an object of the given type, in order.
template <class Each>
void for_each_object(std::string_view file_text, std::string_view type, Each each) {
    // Lines are picked by text, without parsing, so the type member has to be written exactly like
    // this, with no blanks. Text values cannot imitate the marker, because quotes inside a JSON
    // string carry a backslash.
    const std::string marker = "\"type\":\"" + std::string(type) + "\"";
    for (std::size_t start = 0; start < file_text.size();) {
        // A last line without a line feed ends at the file's size. For "ab", a line feed and "c",
        // the lines are 0 to 2 and 3 to 4; start then becomes 5, past the size of 4, and the loop
        // stops.
        const auto end = std::min(file_text.find('\n', start), file_text.size());
        const auto line = file_text.substr(start, end - start);
        if (line.find(marker) != std::string_view::npos) each(line);
        start = end + 1;
    }
}

// The summary of a campaign killed before it wrote one: its campaign object and its runs.
std::variant<Summary, std::string> rebuilt_summary(std::string_view file_text) {
    std::optional<std::string_view> campaign_line;
    // value_or keeps the first campaign line and ignores later ones. The view points into
    // file_text, which outlives it here.
    for_each_object(file_text, "campaign",
                    [&](std::string_view line) { campaign_line = campaign_line.value_or(line); });
    if (!campaign_line) return std::string("no summary object and no campaign object to rebuild it from");
    try {
        const Campaign campaign = campaign_from(nlohmann::json::parse(*campaign_line));
        Summary summary{GapTally(campaign.gap), {campaign}, {}};
        summary.end.interrupted = true;
        for (const auto& run : read_runs(file_text)) {
            summary.tally.add(static_cast<std::uint32_t>(run.gap.count()), run.run_class);
        }
        return summary;
    } catch (const std::exception& error) {
        return std::string("malformed campaign or run object: ") + error.what();
    }
}

}  // namespace

std::string campaign_json(const Campaign& campaign) {
    JsonObject object;
    object.word("type", "campaign");
    write_campaign_fields(object, campaign);
    return object.str();
}

std::string product_failure_text(const race_check::RaceObservation& observation) {
    // A nonzero send status takes precedence over hook-check's. A missing code counts as 0, so
    // with no send code and hook-check at 3 the text reads "hook-check exited with status 3".
    const bool send_failed = observation.send_exit_code.value_or(0) != 0;
    const int code = send_failed ? *observation.send_exit_code : observation.hook_exit_code.value_or(0);
    const std::string& err = send_failed ? observation.send_stderr : observation.hook_stderr;
    std::string text = std::string(send_failed ? "send" : "hook-check") + " exited with status " + std::to_string(code);
    if (err.empty()) return text;
    text += "; stderr: " + err.substr(0, stderr_kept);
    // For 1500 bytes of standard error the first 1024 are kept and the text ends in "[476 more
    // bytes]"; at exactly 1024 nothing is added.
    if (err.size() > stderr_kept) text += " [" + std::to_string(err.size() - stderr_kept) + " more bytes]";
    return text;
}

// Works out the two counts while writing, as occurrences of the run's body in each output; the
// outputs themselves do not go into the line. The timeline members are left out when the record
// has no timeline, and the campaign member when the pointer is null.
std::string run_json(const RunRecord& record, const Campaign* campaign) {
    const auto& seen = record.observation;
    JsonObject object;
    object.word("type", "run")
        .integer("index", record.index)
        .integer("gap_ms", record.gap.count())
        .word("class", class_name(record.run_class))
        .integer("stream_count", race_check::count_occurrences(seen.stream_output, seen.body))
        .integer("hook_count", race_check::count_occurrences(seen.hook_output, seen.body))
        .word("stage", stage_name(seen.stage))
        .raw("send_exit_code", optional_code(seen.send_exit_code))
        .raw("hook_exit_code", optional_code(seen.hook_exit_code))
        .boolean("bound_hit", seen.bound_hit)
        .text("agent", seen.agent)
        .text("body", seen.body);
    // A failure text the run already carries wins over one derived from exit codes. Other classes
    // without a text get null, which run_from reads as no failure.
    if (record.failure) {
        object.text("failure", *record.failure);
    } else if (record.run_class == RunClass::ProductFailure) {
        object.text("failure", product_failure_text(seen));
    } else {
        object.raw("failure", "null");
    }
    const std::string times = JsonObject()
                                  .raw("send_exited", optional_seconds(seen.send_exited))
                                  .raw("hook_started", optional_seconds(seen.hook_started))
                                  .raw("hook_exited", optional_seconds(seen.hook_exited))
                                  .raw("finished", optional_seconds(seen.finished))
                                  .str();
    object.raw("seconds", times).raw("schedule", schedule_json(record.schedule));
    if (seen.timeline) {
        object.raw("timeline", timeline_json(*seen.timeline)).integer("timeline_dropped", seen.timeline->dropped());
    }
    if (campaign) object.raw("campaign", campaign_object(*campaign));
    return object.str();
}

std::string summary_json(const Summary& summary) {
    const ClassCounts totals = summary.tally.totals();
    JsonObject total_object;
    write_counts(total_object, totals);

    const auto buckets = array_of(summary.tally.buckets(), [](std::string& out, const GapBucket& bucket) {
        JsonObject bucket_object;
        bucket_object.integer("first_ms", bucket.first_ms).integer("last_ms", bucket.last_ms);
        write_counts(bucket_object, bucket.counts);
        out += bucket_object.str();
    });

    // Runs classed as other could not show a violation, so they do not enter the number of trials:
    // 1000 runs of which 40 are other give a bound over 960. bound_kind is also told whether the
    // campaign stopped at its first violation, since the number of runs was then not fixed
    // beforehand.
    const auto bound = violation_bound(totals.violations(), judged(totals));
    const std::string bound_text = JsonObject()
                                       .word("kind", bound_kind(totals.violations(), judged(totals),
                                                                summary.end.runs_to_first_violation.has_value()))
                                       .number("confidence", confidence)
                                       .number("estimate", bound.estimate)
                                       .number("lower", bound.lower)
                                       .number("upper", bound.upper)
                                       .str();

    const auto& end = summary.end;
    JsonObject object;
    object.word("type", "summary")
        .raw("campaigns",
             array_of(summary.campaigns,
                      [](std::string& text, const Campaign& campaign) { text += campaign_object(campaign); }))
        .integer("gap_min_ms", summary.tally.range().min_ms)
        .integer("gap_max_ms", summary.tally.range().max_ms)
        .raw("seeds",
             array_of(summary.campaigns,
                      [](std::string& text, const Campaign& campaign) { text += std::to_string(campaign.seed); }))
        .integer("runs", totals.total())
        .integer("violations", totals.violations())
        .boolean("interrupted", end.interrupted)
        .integer("in_flight_dropped", end.in_flight_dropped)
        .raw("runs_to_first_violation",
             end.runs_to_first_violation ? std::to_string(*end.runs_to_first_violation) : "null")
        .raw("totals", total_object.str())
        .raw("buckets", buckets)
        .raw("bound", bound_text);
    return object.str();
}

std::variant<Summary, std::string> read_summary(std::string_view file_text) {
    std::optional<std::string_view> last;
    // Overwritten at each match, so the last summary wins. Only a file with no summary line is
    // rebuilt; a summary line that fails to parse is reported as malformed even when campaign and
    // run lines are there.
    for_each_object(file_text, "summary", [&](std::string_view line) { last = line; });
    if (!last) return rebuilt_summary(file_text);
    try {
        return summary_from(nlohmann::json::parse(*last));
    } catch (const std::exception& error) {
        return std::string("malformed summary object: ") + error.what();
    }
}

std::vector<RunRecord> read_runs(std::string_view file_text) {
    std::vector<RunRecord> runs;
    for_each_object(file_text, "run", [&](std::string_view line) {
        // A line cut short by a kill, or otherwise unreadable, is left out.
        try {
            // Parsing and run_from both sit inside the try, so one bad line costs one run and the
            // walk goes on. An unknown class or a missing member drops the line in the same way as
            // cut-off text.
            runs.push_back(run_from(nlohmann::json::parse(line)));
        } catch (const std::exception&) {}
    });
    return runs;
}

// Checks each shard against the first while adding it up, so the strategy, product and range
// messages name the first file and the one at odds with it. An error ends the merge at once;
// warnings gathered before it stay in the vector.
std::variant<Summary, std::string> merge_summaries(const std::vector<Shard>& shards,
                                                   std::vector<std::string>& warnings) {
    if (shards.empty()) return std::string("no summaries to merge");
    const Shard& first = shards.front();
    Summary merged{GapTally(first.summary.tally.range()), {}, {}};
    // Null when the first shard lists no campaign; the strategy and product checks are then
    // skipped for every shard.
    const auto first_campaign = [&first]() -> const Campaign* {
        return first.summary.campaigns.empty() ? nullptr : &first.summary.campaigns.front();
    }();
    for (const auto& shard : shards) {
        for (const auto& campaign : shard.summary.campaigns) {
            // Compares with the campaigns taken so far, so the same file given twice, or two
            // copies of it, stops at the first repeated id.
            for (const auto& seen : merged.campaigns) {
                if (seen.id == campaign.id) return "'" + shard.file + "' repeats campaign " + campaign.id;
            }
            if (first_campaign && campaign.strategy != first_campaign->strategy) {
                return "'" + first.file + "' used strategy " + first_campaign->strategy + " but '" + shard.file +
                       "' used " + campaign.strategy;
            }
            if (first_campaign && campaign.product != first_campaign->product) {
                warnings.push_back("'" + first.file + "' ran against " + first_campaign->product + " but '" +
                                   shard.file + "' against " + campaign.product);
            }
            merged.campaigns.push_back(campaign);
        }
        if (!merged.tally.merge(shard.summary.tally)) {
            const auto range_text = [](GapRange range) {
                return std::to_string(range.min_ms) + ".." + std::to_string(range.max_ms);
            };
            return "'" + first.file + "' used --gap " + range_text(first.summary.tally.range()) + " but '" +
                   shard.file + "' used --gap " + range_text(shard.summary.tally.range());
        }
        // One interrupted shard marks the whole result; dropped runs add up, 3 and 2 giving 5.
        merged.end.interrupted = merged.end.interrupted || shard.summary.end.interrupted;
        merged.end.in_flight_dropped += shard.summary.end.in_flight_dropped;
    }
    return merged;
}

}  // namespace stress
