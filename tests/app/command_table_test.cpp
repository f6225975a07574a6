#include "app/app.h"

#include <gtest/gtest.h>

#include <set>

namespace tazlo::app {
namespace {

// The table registers every name once; registering it again into the same
// dispatcher fails on its first command, which is what ends a start whose
// table names a command twice.
TEST(CommandTable, EveryNameOnceAndATwiceRegisteredNameFails) {
    lib::Dispatcher d;
    ASSERT_TRUE(register_commands(d).ok());
    const auto names = d.names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    EXPECT_EQ(dispatcher().names(), names);
    auto again = register_commands(d);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.message(), "The command " + names.front() + " is registered twice.");
    EXPECT_EQ(d.names(), names);
}

}  // namespace
}  // namespace tazlo::app
