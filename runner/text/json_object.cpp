/*
 * Builds the object as one growing string: the typed methods turn their value into JSON and hand
 * it to raw(), which adds the separator and the key. The braces are left out of that string until
 * str() wraps it, so members can still be added afterwards.
 */
#include "runner/text/json_object.hpp"

#include "runner/text/decimal.hpp"
#include "runner/text/json_escape.hpp"

namespace runner {

JsonObject& JsonObject::word(std::string_view key, std::string_view value) {
    return raw(key, "\"" + std::string(value) + "\"");
}

JsonObject& JsonObject::text(std::string_view key, std::string_view value) {
    std::string quoted = "\"";
    append_json_escaped(quoted, value);
    quoted += '"';
    return raw(key, quoted);
}

JsonObject& JsonObject::boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }

JsonObject& JsonObject::number(std::string_view key, double value) { return raw(key, plain_decimal(value)); }

JsonObject& JsonObject::seconds(std::string_view key, std::chrono::nanoseconds value) {
    return raw(key, seconds_decimal(value));
}

JsonObject& JsonObject::raw(std::string_view key, std::string_view json) {
    const bool spaced = layout_ == Layout::Spaced;
    // An empty string marks the first member; each call adds at least the key's quotes, so later
    // ones get the comma.
    if (!members_.empty()) members_ += spaced ? ", " : ",";
    members_ += '"';
    members_ += key;
    members_ += spaced ? "\": " : "\":";
    members_ += json;
    return *this;
}

std::string JsonObject::str() const {
    if (layout_ == Layout::Compact) return "{" + members_ + "}";
    return members_.empty() ? "{ }" : "{ " + members_ + " }";
}

}  // namespace runner
