#include "platform/internal/libdw.posix.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace platform {
namespace {

TEST(Libdw, TheSystemLibraryGivesEveryFunction) {
    const auto& loaded = system_libdw();
    ASSERT_TRUE(std::holds_alternative<Libdw>(loaded)) << std::get<std::string>(loaded);
    const Libdw& dw = std::get<Libdw>(loaded);
#define EXPECT_LOADED(name) EXPECT_NE(dw.name, nullptr) << #name;
    PLATFORM_LIBDW_FUNCTIONS(EXPECT_LOADED)
#undef EXPECT_LOADED
}

TEST(Libdw, AMissingLibraryOrFunctionIsTheLoadersMessage) {
    struct Case {
        const char* soname;
        std::string expected;  // a piece of the message
    };
    const Case cases[] = {
        {"libdw-absent.so.0", "libdw-absent.so.0: cannot open shared object file"},
        // A library that loads but has none of libdw's functions: the first one looked up is named.
        {"libc.so.6", "undefined symbol: dwarf_attr"},
    };
    for (const auto& c : cases) {
        const auto loaded = load_libdw(c.soname);
        ASSERT_TRUE(std::holds_alternative<std::string>(loaded)) << c.soname;
        EXPECT_NE(std::get<std::string>(loaded).find(c.expected), std::string::npos) << std::get<std::string>(loaded);
    }
}

}  // namespace
}  // namespace platform
