#include "platform/internal/warning.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The one line a degraded start leaves on standard error.
TEST(DegradedWarning, NamesTheCallTheOsMessageAndWhatIsLost) {
    EXPECT_EQ(degraded_warning(OsError{"prctl PR_SET_CHILD_SUBREAPER", 22, "Invalid argument"}, "a thing is lost"),
              "warning: prctl PR_SET_CHILD_SUBREAPER: Invalid argument (os error 22); a thing is lost\n");
    EXPECT_EQ(degraded_warning(OsError{"read interrupt pipe", 0, "ended"}, "no interrupts"),
              "warning: read interrupt pipe: ended; no interrupts\n");
}

}  // namespace
}  // namespace platform
