// The campaign record of a --json file, written and read back: what the
// campaign is (id, seed, strategy, command line, product, start, gap range,
// the product's environment by name and hash of its value).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "stress/records/types/campaign.hpp"

namespace stress {

// {"type":"campaign","campaign_id":..,"seed":..,"strategy":..,"command_line":..,"product":..,
//  "started":..,"gap_min_ms":..,"gap_max_ms":..,"environment":{"NAME":"<16 hex digits>",...}},
// no line feed; "environment" only when the campaign has one.
std::string campaign_json(const Campaign& campaign);

// The same object without its "type" member, as a summary's list of
// campaigns and a kept run hold it.
std::string campaign_member_json(const Campaign& campaign);

// The campaign of such an object, with or without its "type"; throws a
// std::exception naming what is malformed.
Campaign campaign_from_json(const nlohmann::json& object);

// The campaign of a campaign object's line; throws likewise.
Campaign campaign_from_line(std::string_view line);

// The gap range of an object's "gap_min_ms" and "gap_max_ms"; throws when
// either is missing or the range is upside down.
GapRange gap_range_from_json(const nlohmann::json& object);

}  // namespace stress
