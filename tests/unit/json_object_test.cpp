/*
 * Builds JSON objects through JsonObject's chained calls and compares the text, key order
 * included, in the compact and the spaced layout.
 */
#include "runner/text/json_object.hpp"

#include <gtest/gtest.h>

namespace runner {
namespace {

JsonObject every_kind(JsonObject::Layout layout) {
    JsonObject object(layout);
    // The count is 2^64 - 1, which neither a signed 64-bit integer nor a double holds exactly.
    // raw() inserts its text as given, so the inner object stays compact in the spaced layout too.
    object.word("type", "run")
        .text("name", "a \"b\"\n")
        .integer("count", std::uint64_t{18446744073709551615ULL})
        .integer("offset", -12)
        .boolean("held", true)
        .number("rate", 0.0015)
        .seconds("at", std::chrono::milliseconds(1500))
        .raw("inner", JsonObject().integer("x", 1).str());
    return object;
}

TEST(JsonObject, WritesEachKindOfValueInBothLayouts) {
    // line() ends the text with a newline and str() does not.
    EXPECT_EQ(every_kind(JsonObject::Layout::Compact).line(),
              R"({"type":"run","name":"a \"b\"\n","count":18446744073709551615,"offset":-12,"held":true,)"
              R"("rate":0.0015,"at":1.5,"inner":{"x":1}})"
              "\n");
    EXPECT_EQ(every_kind(JsonObject::Layout::Spaced).str(),
              R"({ "type": "run", "name": "a \"b\"\n", "count": 18446744073709551615, "offset": -12, )"
              R"("held": true, "rate": 0.0015, "at": 1.5, "inner": {"x":1} })");
}

TEST(JsonObject, AnEmptyObjectIsClosed) {
    EXPECT_EQ(JsonObject().str(), "{}");
    EXPECT_EQ(JsonObject(JsonObject::Layout::Spaced).str(), "{ }");
}

}  // namespace
}  // namespace runner
