// A kept run's folder: the body, both outputs, the run with its campaign, the timeline and the product's files.
#include "stress/records/kept_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "stress/plan/product_files_copy.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/unit/stress/sample_records.hpp"

namespace stress {
namespace {

// Writes runs to a scratch folder with keep_run and reads the files back. The first test covers
// what belongs to the run itself; the second copies an agent's folder under a cap on bytes and
// then keeps that copy with a run. The copy is taken before the run is kept and travels in the
// record, so keep_run writes what was captured then and does not read the agent's folder again.
TEST(KeptRun, FolderHoldsTheBodyBothOutputsTheRunWithItsCampaignAndTheTimeline) {
    const shr_test::ScratchFolder scratch;
    RunRecord record;
    record.index = 4;
    record.observation.body = "RACE_TOKEN_k";
    record.observation.stream_output = "RACE_TOKEN_k\n";
    record.observation.hook_output = "RACE_TOKEN_k\n";
    record.run_class = RunClass::Duplicate;
    const auto kept = keep_run((scratch.path() / "kept").string(), record, sample_campaign("c7", 7));
    ASSERT_TRUE(kept) << kept.error().describe();
    const auto folder = scratch.path() / "kept" / "run-5";  // index 4 is run #5
    EXPECT_EQ(kept_run_folder((scratch.path() / "kept").string(), 4), folder.string());
    // The body in the record has no newline, but its file ends with one; the two outputs are
    // written just as they were captured.
    EXPECT_EQ(shr_test::read_bytes(folder / "body.txt"), "RACE_TOKEN_k\n");
    EXPECT_EQ(shr_test::read_bytes(folder / "stream.txt"), "RACE_TOKEN_k\n");
    EXPECT_EQ(shr_test::read_bytes(folder / "hook-check.txt"), "RACE_TOKEN_k\n");
    const auto run = nlohmann::json::parse(shr_test::read_bytes(folder / "run.json"));
    EXPECT_EQ(run["class"], "duplicate");
    // The campaign is stored inside the run, so run.json can be replayed without the campaign's
    // own file.
    EXPECT_EQ(run["campaign"]["campaign_id"], "c7");
    EXPECT_EQ(run["campaign"]["seed"], 7);
    EXPECT_TRUE(shr_test::read_bytes(folder / "timeline.svg").starts_with("<?xml"));
}

TEST(KeptRun, TheProductsFilesAreCopiedUpToTheCapAndWhatIsLeftOutIsNamed) {
    const shr_test::ScratchFolder scratch;
    const auto agent = scratch.path() / "agent";
    std::filesystem::create_directories(agent / "inbox");
    std::filesystem::create_directories(agent / "claimed" / "deep");
    shr_test::write_bytes(agent / "info.json", "{\"session_id\":\"s\"}");  // 18 bytes
    shr_test::write_bytes(agent / "inbox" / "big.msg", std::string(40, 'x'));
    shr_test::write_bytes(agent / "claimed" / "deep" / "a.msg", "12345");
    // An empty folder has no file to bring it along, so it shows whether folders are recorded for
    // themselves.
    std::filesystem::create_directories(agent / "empty");

    // cap -> the files copied (in the order of their paths) and those left out
    struct Case {
        std::size_t cap;
        std::vector<std::string> copied;
        std::vector<std::string> left_out;
    };
    // Files are taken in the order of their paths while the sum stays within the cap. At 23, a.msg
    // uses 5, big.msg (40) is passed over, and info.json (18) still fits, as 5 + 18 is exactly 23.
    // At 22 the same file is one byte too many. A file that does not fit therefore does not end
    // the copying, and it adds nothing to the sum.
    const Case cases[] = {
        {1024, {"claimed/deep/a.msg", "inbox/big.msg", "info.json"}, {}},
        {23, {"claimed/deep/a.msg", "info.json"}, {"inbox/big.msg (40 bytes): past the 23 bytes cap"}},
        {22,
         {"claimed/deep/a.msg"},
         {"inbox/big.msg (40 bytes): past the 22 bytes cap", "info.json (18 bytes): past the 22 bytes cap"}},
        {0,
         {},
         {"claimed/deep/a.msg (5 bytes): past the 0 bytes cap", "inbox/big.msg (40 bytes): past the 0 bytes cap",
          "info.json (18 bytes): past the 0 bytes cap"}},
    };
    for (const auto& c : cases) {
        const ProductFiles copied = copy_product_files(agent.string(), c.cap);
        std::vector<std::string> paths;
        for (const auto& file : copied.files) paths.push_back(file.path);
        EXPECT_EQ(paths, c.copied) << c.cap;
        EXPECT_EQ(copied.left_out, c.left_out) << c.cap;
    }
    // Folders do not count towards the cap: even at 0 all of them are listed, parents before
    // children.
    EXPECT_EQ(copy_product_files(agent.string(), 0).folders,
              (std::vector<std::string>{"claimed", "claimed/deep", "empty", "inbox"}));
    // An absent folder gives no files and a single note about the whole folder, so the caller gets
    // a result it can still keep.
    const ProductFiles none = copy_product_files((scratch.path() / "absent").string());
    EXPECT_TRUE(none.files.empty());
    ASSERT_EQ(none.left_out.size(), 1u);
    EXPECT_TRUE(none.left_out[0].starts_with("the whole folder: ")) << none.left_out[0];

    // Kept with the run: product/ as the agent's folder held it, and a note of what was left out.
    RunRecord record;
    record.index = 0;
    record.run_class = RunClass::Duplicate;
    // The cap of 23 is the case that copies some files and leaves one out, so both the product
    // folder and the note have something to show.
    record.product_files = std::make_shared<const ProductFiles>(copy_product_files(agent.string(), 23));
    const auto kept = keep_run((scratch.path() / "kept").string(), record, sample_campaign("c8", 8));
    ASSERT_TRUE(kept) << kept.error().describe();
    const auto folder = scratch.path() / "kept" / "run-1";
    EXPECT_EQ(shr_test::read_bytes(folder / "product" / "claimed" / "deep" / "a.msg"), "12345");
    EXPECT_EQ(shr_test::read_bytes(folder / "product" / "info.json"), "{\"session_id\":\"s\"}");
    EXPECT_FALSE(std::filesystem::exists(folder / "product" / "inbox" / "big.msg"));
    // The folder is recreated although it held nothing, so the kept tree has the same shape as the
    // agent's.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "product" / "empty"));
    EXPECT_EQ(shr_test::read_bytes(folder / "product-left-out.txt"),
              "Left out of product/:\ninbox/big.msg (40 bytes): past the 23 bytes cap\n");
}

}  // namespace
}  // namespace stress
