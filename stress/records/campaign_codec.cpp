/*
 * Writes a campaign as a JSON object and reads it back. Both writers share write_campaign_fields,
 * so the standalone line and the embedded member differ only in the leading "type". The reader
 * takes members by name and ignores others, which is why it accepts either form; it throws on a
 * missing or mistyped member, except that the environment may be absent.
 */
#include "stress/records/campaign_codec.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "runner/text/json_escape.hpp"
#include "runner/text/json_object.hpp"
#include "runner/text/utf8.hpp"

namespace stress {

namespace {

// {"NAME":"hash",...} in the order of the names; a name that is not UTF-8 is
// written repaired, so the line stays JSON.
std::string environment_object(const EnvironmentDigest& environment) {
    std::string out = "{";
    for (const auto& [name, hash] : environment) {
        if (out.size() > 1) out += ',';
        out += '"';
        runner::append_json_escaped(out, runner::to_utf8_lossy(name));
        out += "\":\"" + hash + '"';
    }
    return out + "}";
}

void write_campaign_fields(runner::JsonObject& object, const Campaign& campaign) {
    object.text("campaign_id", campaign.id)
        .integer("seed", campaign.seed)
        .text("strategy", campaign.strategy)
        .text("command_line", campaign.command_line)
        .text("product", campaign.product)
        .text("started", campaign.started)
        .integer("gap_min_ms", campaign.gap.min_ms)
        .integer("gap_max_ms", campaign.gap.max_ms);
    // No environment leaves the member out, while an empty one is written as {}; the reader keeps
    // the two apart.
    if (campaign.environment) object.raw("environment", environment_object(*campaign.environment));
}

}  // namespace

std::string campaign_json(const Campaign& campaign) {
    runner::JsonObject object;
    object.word("type", "campaign");
    write_campaign_fields(object, campaign);
    return object.str();
}

std::string campaign_member_json(const Campaign& campaign) {
    runner::JsonObject object;
    write_campaign_fields(object, campaign);
    return object.str();
}

GapRange gap_range_from_json(const nlohmann::json& object) {
    const GapRange range{object.at("gap_min_ms").get<std::uint32_t>(), object.at("gap_max_ms").get<std::uint32_t>()};
    // Equal bounds are a valid range: 5 and 5 pass, 10 and 5 throw.
    if (range.min_ms > range.max_ms) throw std::out_of_range("gap_min_ms is above gap_max_ms");
    return range;
}

Campaign campaign_from_json(const nlohmann::json& object) {
    Campaign campaign;
    campaign.id = object.at("campaign_id").get<std::string>();
    campaign.seed = object.at("seed").get<std::uint64_t>();
    campaign.strategy = object.at("strategy").get<std::string>();
    campaign.command_line = object.at("command_line").get<std::string>();
    campaign.product = object.at("product").get<std::string>();
    campaign.started = object.at("started").get<std::string>();
    campaign.gap = gap_range_from_json(object);
    // Uses find() instead of at(), since a campaign without an environment is valid; a missing
    // member and a null both leave the optional unset.
    if (const auto environment = object.find("environment"); environment != object.end() && !environment->is_null()) {
        campaign.environment = environment->get<EnvironmentDigest>();
    }
    return campaign;
}

// Malformed text throws from parse() before any member is looked at.
Campaign campaign_from_line(std::string_view line) { return campaign_from_json(nlohmann::json::parse(line)); }

}  // namespace stress
