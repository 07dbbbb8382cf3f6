/*
 * Drives read_sized with a scripted source, and read_regular_file with a real file, to pin how
 * much is read and how large the buffers get. Source hands out its content in pieces and keeps its
 * position between calls, so a longer content takes several reads. The result is compared with the
 * start of that content: all of it when it fits the limit, one byte more than the limit when it
 * does not.
 */
#include "platform/internal/sized_read.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/files.hpp"
#include "tests/support/scratch_folder.hpp"

namespace {

using platform::read_sized;

// A source that gives `content` in pieces of at most `piece` bytes and
// remembers the largest buffer it was handed.
struct Source {
    std::string content;
    std::size_t piece = 1000;
    std::size_t at = 0;
    std::size_t largest_buffer = 0;

    platform::ReadSome reader() {
        // The reader keeps a pointer to this Source, so the Source must stay in place for as long
        // as the reader is used.
        return [this](char* into, std::size_t n) -> platform::Result<std::size_t> {
            largest_buffer = std::max(largest_buffer, n);
            // Once everything has been handed out this is 0, which marks the end. With 2500 bytes
            // and large enough buffers the reads give 1000, 1000, 500 and then 0.
            const std::size_t given = std::min({n, piece, content.size() - at});
            std::memcpy(into, content.data() + at, given);
            at += given;
            return given;
        };
    }
};

TEST(ReadSized, GrowsWithWhatTheSourceGivesUpToOnePastTheLimit) {
    // expected size, real size, limit, bytes held at the end
    const struct {
        std::uint64_t expected;
        std::size_t real;
        std::size_t limit;
        std::size_t held;
    } cases[] = {
        {10, 10, 1 << 20, 10},                          // as listed
        {10, 200'000, 1 << 20, 200'000},                // grew long past its listed size while read
        {0, 1 << 20, 1 << 20, 1 << 20},                 // ends exactly at the limit
        {100, (1 << 20) + 50, 1 << 20, (1 << 20) + 1},  // passes it: one byte past tells
        {0, 0, 0, 0},
        {0, 5, 0, 1},
    };
    for (const auto& c : cases) {
        Source source{std::string(c.real, 'x')};
        auto bytes = read_sized(c.expected, c.limit, source.reader());
        ASSERT_TRUE(bytes) << c.real;
        EXPECT_EQ(bytes.value().size(), c.held) << c.real;
        // In the fourth case the source has 1048626 bytes and the limit is 1048576, so the first
        // 1048577 are expected. That extra byte tells a source that is too long from one that ends
        // exactly at the limit.
        EXPECT_EQ(bytes.value(), source.content.substr(0, c.held)) << c.real;
    }
}

TEST(ReadSized, ASmallSourceUnderALargeLimitCostsLittle) {
    Source source{"one line\n"};
    auto bytes = read_sized(source.content.size(), std::size_t{64} << 20, source.reader());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes.value(), "one line\n");
    // The limit is 64 MiB, yet no buffer may reach 64 KiB: the limit must not decide how much is
    // allocated.
    EXPECT_LT(source.largest_buffer, std::size_t{1} << 16);
}

TEST(ReadSized, AReadErrorIsReturned) {
    auto bytes = read_sized(10, 100, [](char*, std::size_t) -> platform::Result<std::size_t> {
        return platform::OsError{"read x", 5, "I/O error"};
    });
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().call, "read x");
}

TEST(ReadRegularFile, AFileLargerThanTheFirstBufferIsReadWhole) {
    shr_test::ScratchFolder folder;
    const auto path = folder.path() / "file";
    std::string content(300'000, '\0');
    // The running alphabet makes a misplaced block visible: one moved by 4096 bytes is off by 14
    // letters, where a single repeated character would still compare equal.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    shr_test::write_bytes(path, content);
    auto bytes = platform::read_regular_file(path.string(), std::size_t{64} << 20);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes.value(), content);
}

}  // namespace
