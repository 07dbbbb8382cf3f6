#include "race_check/scenario/info_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "product/contract.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/unit/raised_text.hpp"

namespace race_check {
namespace {

using ::testing::StartsWith;

// The session id read from an info.json holding `text`, or the failure's message.
struct Outcome {
    std::optional<std::string> session;
    std::string message;
};

Outcome read_from(const std::optional<std::string>& text) {
    shr_test::ScratchFolder folder;
    const auto path = folder.path() / "info.json";
    if (text) shr_test::write_bytes(path, *text);
    Outcome outcome;
    outcome.message = raised_failure([&] { outcome.session = read_session_id(path.string()); }).value_or("");
    return outcome;
}

TEST(ReadSessionId, TakesTheStringMemberSessionId) {
    EXPECT_EQ(read_from(R"({"session_id":"s1","other":true})").session, "s1");
    EXPECT_EQ(read_from(" {\"session_id\" : \"s\\\"2\"} \n").session, "s\"2");
    EXPECT_EQ(read_from(R"({"agent":"a","session_id":""})").session, "");
}

TEST(ReadSessionId, NoStringMemberFailsWithFieldMissing) {
    for (const char* text : {R"({"session_id":42})", "[]", "{}", R"({"session":"s1"})", R"({"session_id":null})",
                             R"("s1")", R"([{"session_id":"s1"}])"}) {
        const Outcome outcome = read_from(std::string(text));
        EXPECT_FALSE(outcome.session) << text;
        EXPECT_EQ(outcome.message, "session_id field missing") << text;
    }
}

TEST(ReadSessionId, TextThatIsNotOneJsonDocumentFailsWithParse) {
    for (const char* text :
         {R"({"session_id":"s1"} x)", R"({"session_id":"s1"}{})", "session: not json {", "", R"({"session_id":"s1")"}) {
        const Outcome outcome = read_from(std::string(text));
        EXPECT_FALSE(outcome.session) << text;
        EXPECT_THAT(outcome.message, StartsWith("info.json parse: ")) << text;
        EXPECT_GT(outcome.message.size(), std::string("info.json parse: ").size()) << text;
    }
}

TEST(ReadSessionId, AbsentOrUndecodableFileFailsWithMissing) {
    const Outcome absent = read_from(std::nullopt);
    EXPECT_THAT(absent.message, StartsWith("info.json missing: "));
    EXPECT_THAT(absent.message, ::testing::HasSubstr("info.json:"));  // the description names the file
    EXPECT_THAT(read_from("{\"session_id\":\"\xFF\"}").message, StartsWith("info.json missing: "));
}

TEST(ReadSessionId, AFolderOrATooLargeFileFailsWithMissingAndTheReason) {
    shr_test::ScratchFolder folder;
    const auto folder_path = folder.path() / "info.json";
    std::filesystem::create_directory(folder_path);
    EXPECT_EQ(raised_text([&] { (void)read_session_id(folder_path.string()); }),
              "info.json missing: not a regular file");

    shr_test::ScratchFolder large;
    const auto large_path = large.path() / "info.json";
    shr_test::write_bytes(large_path, "{}");
    std::filesystem::resize_file(large_path, product::info_file_limit + 1);
    EXPECT_EQ(raised_text([&] { (void)read_session_id(large_path.string()); }), "info.json missing: larger than 1 MiB");

    // At the limit exactly the file is read whole.
    std::string at_limit = R"({"session_id":"s"})";
    at_limit.resize(product::info_file_limit, ' ');
    EXPECT_EQ(read_from(at_limit).session, "s");
}

TEST(AwaitInfoFile, NoWaitLooksNotAtAllAndAFileThereEndsTheWait) {
    shr_test::ScratchFolder folder;
    const std::string absent = (folder.path() / "absent.json").string();
    const std::string present = (folder.path() / "info.json").string();
    shr_test::write_bytes(present, "{}");
    // path, wait, whether it waits its whole bound
    const struct {
        const std::string& path;
        std::chrono::milliseconds wait;
        bool waits_the_bound;
    } cases[] = {
        {absent, std::chrono::milliseconds(0), false},
        {present, std::chrono::milliseconds(0), false},
        {present, std::chrono::milliseconds(60'000), false},
        {absent, std::chrono::milliseconds(30), true},
    };
    for (const auto& c : cases) {
        const auto waited = await_info_file(c.path, c.wait, std::chrono::milliseconds(5));
        if (c.wait.count() == 0) {
            EXPECT_EQ(waited, std::chrono::steady_clock::duration::zero()) << c.path;
        } else if (c.waits_the_bound) {
            EXPECT_GE(waited, c.wait) << c.path;
        } else {
            EXPECT_LT(waited, c.wait) << c.path;
        }
    }
}

TEST(AwaitInfoFile, EndsWhenTheFileAppears) {
    shr_test::ScratchFolder folder;
    const auto path = folder.path() / "info.json";
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shr_test::write_bytes(path, "{}");
    });
    const auto waited = await_info_file(path.string(), std::chrono::milliseconds(60'000), std::chrono::milliseconds(5));
    writer.join();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_LT(waited, std::chrono::milliseconds(60'000));
}

}  // namespace
}  // namespace race_check
