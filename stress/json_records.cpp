#include "stress/json_records.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "race_check/verdict.hpp"
#include "runner/text/decimal.hpp"
#include "runner/text/json_escape.hpp"
#include "stress/binomial_bound.hpp"

namespace stress {

namespace {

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

// Appends `"name":` and the value.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    ObjectWriter& text(std::string_view name, std::string_view value) {
        key(name) += '"';
        runner::append_json_escaped(out_, value);
        out_ += '"';
        return *this;
    }
    ObjectWriter& raw(std::string_view name, std::string_view value) {
        key(name) += value;
        return *this;
    }
    ObjectWriter& number(std::string_view name, std::uint64_t value) { return raw(name, std::to_string(value)); }
    void close() { out_ += '}'; }

private:
    std::string& key(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += name;
        out_ += "\":";
        return out_;
    }
    std::string& out_;
    bool first_ = true;
};

std::string optional_code(const std::optional<int>& code) { return code ? std::to_string(*code) : "null"; }

std::string optional_seconds(const std::optional<race_check::RaceObservation::Elapsed>& elapsed) {
    return elapsed ? runner::seconds_decimal(*elapsed) : "null";
}

void write_counts(ObjectWriter& object, const ClassCounts& counts) {
    for (const RunClass run_class : all_run_classes) object.number(class_name(run_class), counts[run_class]);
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

Summary summary_from(const nlohmann::json& object) {
    const GapRange range{object.at("gap_min_ms").get<std::uint32_t>(), object.at("gap_max_ms").get<std::uint32_t>()};
    if (range.min_ms > range.max_ms) throw std::out_of_range("gap_min_ms is above gap_max_ms");
    Summary summary{GapTally(range), object.at("seeds").get<std::vector<std::uint64_t>>()};
    const auto& buckets = object.at("buckets");
    auto& tally_buckets = summary.tally.buckets();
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

}  // namespace

std::string run_json(const RunRecord& record) {
    const auto& seen = record.observation;
    std::string out;
    ObjectWriter object(out);
    object.text("type", "run")
        .number("index", record.index)
        .number("gap_ms", static_cast<std::uint64_t>(record.gap.count()))
        .text("class", class_name(record.run_class))
        .number("stream_count", race_check::count_occurrences(seen.stream_output, seen.body))
        .number("hook_count", race_check::count_occurrences(seen.hook_output, seen.body))
        .text("stage", stage_name(seen.stage))
        .raw("send_exit_code", optional_code(seen.send_exit_code))
        .raw("hook_exit_code", optional_code(seen.hook_exit_code))
        .raw("bound_hit", seen.bound_hit ? "true" : "false")
        .text("agent", seen.agent)
        .text("body", seen.body);
    if (record.failure) {
        object.text("failure", *record.failure);
    } else {
        object.raw("failure", "null");
    }
    std::string times;
    ObjectWriter seconds(times);
    seconds.raw("send_exited", optional_seconds(seen.send_exited))
        .raw("hook_started", optional_seconds(seen.hook_started))
        .raw("hook_exited", optional_seconds(seen.hook_exited))
        .raw("finished", optional_seconds(seen.finished))
        .close();
    object.raw("seconds", times).raw("schedule", schedule_json(record.schedule)).close();
    return out;
}

std::string summary_json(const Summary& summary) {
    const ClassCounts totals = summary.tally.totals();
    std::string seeds = "[";
    for (const auto seed : summary.seeds) seeds += (seeds.size() > 1 ? "," : "") + std::to_string(seed);
    seeds += ']';

    std::string total_counts;
    ObjectWriter total_object(total_counts);
    write_counts(total_object, totals);
    total_object.close();

    std::string buckets = "[";
    for (const auto& bucket : summary.tally.buckets()) {
        if (buckets.size() > 1) buckets += ',';
        ObjectWriter bucket_object(buckets);
        bucket_object.number("first_ms", bucket.first_ms).number("last_ms", bucket.last_ms);
        write_counts(bucket_object, bucket.counts);
        bucket_object.close();
    }
    buckets += ']';

    const auto bound = violation_bound(totals.violations(), judged(totals));
    std::string bound_text;
    ObjectWriter bound_object(bound_text);
    bound_object.raw("estimate", runner::plain_decimal(bound.estimate))
        .raw("lower", runner::plain_decimal(bound.lower))
        .raw("upper", runner::plain_decimal(bound.upper))
        .close();

    std::string out;
    ObjectWriter object(out);
    object.text("type", "summary")
        .number("gap_min_ms", summary.tally.range().min_ms)
        .number("gap_max_ms", summary.tally.range().max_ms)
        .raw("seeds", seeds)
        .number("runs", totals.total())
        .number("violations", totals.violations())
        .raw("totals", total_counts)
        .raw("buckets", buckets)
        .raw("bound", bound_text)
        .close();
    return out;
}

std::variant<Summary, std::string> read_summary(std::string_view file_text) {
    std::optional<std::string_view> last;
    for (std::size_t start = 0; start < file_text.size();) {
        const auto end = std::min(file_text.find('\n', start), file_text.size());
        const auto line = file_text.substr(start, end - start);
        if (line.find("\"type\":\"summary\"") != std::string_view::npos) last = line;
        start = end + 1;
    }
    if (!last) return std::string("no summary object (did the run end early?)");
    try {
        return summary_from(nlohmann::json::parse(*last));
    } catch (const std::exception& error) {
        return std::string("malformed summary object: ") + error.what();
    }
}

std::variant<Summary, std::string> merge_summaries(const std::vector<Summary>& shards) {
    if (shards.empty()) return std::string("no summaries to merge");
    Summary merged{GapTally(shards.front().tally.range()), {}};
    for (const auto& shard : shards) {
        if (!merged.tally.merge(shard.tally)) return std::string("the shards were run with different --gap ranges");
        merged.seeds.insert(merged.seeds.end(), shard.seeds.begin(), shard.seeds.end());
    }
    return merged;
}

}  // namespace stress
