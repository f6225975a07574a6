#pragma once
// Points DBUS_SESSION_BUS_ADDRESS at one of the fixture buses for a test.
// GLib keeps the first session bus of a process for its whole life, so one
// process can use only one of the buses: ctest runs every test in its own
// process; a test that finds another bus already in use is skipped and says why.
#include <cstdlib>
#include <string>

#include "connection/password/password.h"
#include "support/fixtures.h"

namespace tazlo::test {

class ScopedBus {
public:
    // name: "KEYRING", "BARE" or "SILENT" (TAZLO_TEST_DBUS_{name}).
    explicit ScopedBus(const std::string& name) : address_(env(("TAZLO_TEST_DBUS_" + name).c_str())) {
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        had_ = old != nullptr;
        if (old) old_ = old;
        if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        connection::password::platform::reset_for_tests();
    }
    ~ScopedBus() {
        if (had_) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        connection::password::platform::reset_for_tests();
    }
    bool ok() const { return !address_.empty(); }
    // Empty when this process may use the bus; else why not.
    std::string conflict() const {
        static std::string first;
        if (first.empty()) first = address_;
        if (first == address_) return "";
        return "this process already used another session bus; run the test on its own "
               "(ctest does, or --gtest_filter)";
    }

private:
    std::string address_, old_;
    bool had_ = false;
};

}  // namespace tazlo::test

#define TAZLO_REQUIRE_BUS(bus)                                              \
    do {                                                                    \
        if (!(bus).ok()) GTEST_SKIP() << "no fixture session bus";          \
        if (auto why = (bus).conflict(); !why.empty()) GTEST_SKIP() << why; \
    } while (0)
