// A JSON object written member by member, for the report lines and the
// stress program's records: compact ({"a":1,"b":"x"}) or spaced
// ({ "a": 1, "b": "x" }). Keys are fixed words of the format, written as they are.
#pragma once

#include <chrono>
#include <concepts>
#include <string>
#include <string_view>

namespace runner {

class JsonObject {
public:
    enum class Layout { Compact, Spaced };
    explicit JsonObject(Layout layout = Layout::Compact) : layout_(layout) {}

    // A fixed word of the format as a string value, not escaped.
    JsonObject& word(std::string_view key, std::string_view value);
    // Text from outside as a string value, escaped.
    JsonObject& text(std::string_view key, std::string_view value);
    template <std::integral Integer>
    JsonObject& integer(std::string_view key, Integer value) {
        return raw(key, std::to_string(value));
    }
    JsonObject& boolean(std::string_view key, bool value);
    // The shortest decimal that reads back as `value`.
    JsonObject& number(std::string_view key, double value);
    JsonObject& seconds(std::string_view key, std::chrono::nanoseconds value);
    // A value that is already JSON: an object, an array, null.
    JsonObject& raw(std::string_view key, std::string_view json);

    // The object, closed; it can be taken more than once.
    std::string str() const;
    // The object and a line feed: one line of a JSON-lines file.
    std::string line() const { return str() + "\n"; }

private:
    Layout layout_;
    std::string members_;
};

}  // namespace runner
