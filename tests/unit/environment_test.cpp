#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <string>

#include "scoped_environment.hpp"

namespace {

TEST(Environment, SetReadAndRemove) {
    ScopedEnvironment environment;
    environment.set("SHR_ENVIRONMENT_TEST", "value ä");
    EXPECT_EQ(platform::get_environment("SHR_ENVIRONMENT_TEST"), "value ä");
    EXPECT_EQ(platform::environment_variable("SHR_ENVIRONMENT_TEST"), "value ä");
    environment.set("SHR_ENVIRONMENT_TEST", "");
    EXPECT_EQ(platform::environment_variable("SHR_ENVIRONMENT_TEST"), "");
    environment.remove("SHR_ENVIRONMENT_TEST");
    EXPECT_EQ(platform::environment_variable("SHR_ENVIRONMENT_TEST"), std::nullopt);
}

TEST(Environment, AValueThatIsNotUtf8IsAbsentAsText) {
    ScopedEnvironment environment;
    environment.set("SHR_ENVIRONMENT_TEST", "bad \xFF");
    EXPECT_EQ(platform::environment_variable("SHR_ENVIRONMENT_TEST"), std::nullopt);
}

TEST(Environment, ANameTheOsRefusesIsAnErrorNamingTheCall) {
    const auto status = platform::set_environment("SHR=REFUSED", "x");
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().call.find("SHR=REFUSED"), std::string::npos) << status.error().describe();
    EXPECT_NE(status.error().code, 0) << status.error().describe();
}

}  // namespace
