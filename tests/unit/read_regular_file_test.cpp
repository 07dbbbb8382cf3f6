/*
 * Checks the size limits of read_regular_file and of the buffer arithmetic in room_for and grow,
 * right at their edges.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/files.hpp"
#include "platform/read_buffer.hpp"
#include "tests/support/scratch_folder.hpp"

namespace platform {
namespace {

TEST(ReadRegularFile, ReadsAWholeFileUpToTheLimitAndNoFurther) {
    shr_test::ScratchFolder folder;
    const std::string big(300 * 1024, 'x');
    shr_test::write_bytes(folder.path() / "big", big);
    shr_test::write_bytes(folder.path() / "small", "ab");
    const std::string big_path = (folder.path() / "big").string();
    EXPECT_EQ(read_regular_file(big_path, 64u << 20).value(), big);
    EXPECT_EQ(read_regular_file(big_path, big.size()).value(), big);
    // The file has 307200 bytes: a limit of 307200 reads it whole, while 307199 gives an error and
    // no shortened text.
    const auto over = read_regular_file(big_path, big.size() - 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(read_regular_file((folder.path() / "small").string(), 2).value(), "ab");
}

TEST(ReadBuffer, HoldsTheSizeAndALittleAndGrowsToTheLimitAndOneByte) {
    // 10 + 4096 + 1 is 4107, well under the limit; with a limit of 100 the result is cut to 100 +
    // 1.
    EXPECT_EQ(room_for(10, 1u << 20), 10u + 4096 + 1);
    EXPECT_EQ(room_for(10, 100), 101u);
    std::string bytes(4000, '\0');
    EXPECT_TRUE(grow(bytes, 6000));
    EXPECT_EQ(bytes.size(), 6001u);
    // Already at the limit and one byte, the buffer can grow no further.
    EXPECT_FALSE(grow(bytes, 6000));
}

}  // namespace
}  // namespace platform
