// The AI commands in the dispatcher's table, and hostile arguments.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace tazlo::test {
namespace {

TEST(AiCommands, RegisteredWithTheirModes) {
    const auto& d = lib::Dispatcher::app();
    for (const char* name : {"ai_status", "ai_stop", "ai_chat_cancel", "ai_download_cancel"}) {
        ASSERT_NE(d.find(name), nullptr) << name;
        EXPECT_EQ(d.find(name)->mode, lib::Mode::Sync) << name;
    }
    for (const char* name : {"ai_complete", "ai_chat", "ai_test", "ai_download_model", "ai_optimizer_facts"}) {
        ASSERT_NE(d.find(name), nullptr) << name;
        EXPECT_EQ(d.find(name)->mode, lib::Mode::Async) << name;
    }
}

using AiHostile = EngineFixture;

TEST_F(AiHostile, ArgumentsFailBeforeAnyEngineStarts) {
    Json deep = Json::array();
    for (int i = 0; i < 200; ++i) deep = Json::array({deep});
    std::string nul_path = model.string() + std::string("\0x", 2);
    struct Case {
        const char* command;
        Json args;
        std::string part;
    } cases[] = {
        {"ai_complete", {{"config", config()}, {"request", deep}, {"id", 1}}, "expected a string"},
        {"ai_complete", {{"config", config()}, {"request", Json::array({"", "", "", Json::array(), 1, 1})}, {"id", -1}},
         "id"},
        {"ai_chat", {{"config", config()}, {"messages", deep}, {"maxTokens", 1}, {"events", 1}}, "expected a string"},
        {"ai_chat", {{"config", config()}, {"messages", Json::array({{{"role", "user"}}})}, {"maxTokens", 1}, {"events", 1}},
         "missing field `content`"},
        {"ai_test", {{"config", {{"modelPath", nul_path}, {"threads", 0}, {"gpu", false}, {"context", 0}, {"idleMinutes", 0}}}},
         "does not exist"},
        {"ai_status", {{"modelPath", 5}}, "modelPath"},
        {"ai_optimizer_facts", {{"connection", Json::object()}, {"objects", Json::array()}}, "missing field"},
    };
    for (const auto& c : cases) {
        auto r = call(c.command, c.args, Recorder{}.context());
        ASSERT_FALSE(r.ok()) << c.command << " " << c.args.dump().substr(0, 200);
        EXPECT_NE(r.message().find(c.part), std::string::npos) << c.command << ": " << r.message();
    }
    EXPECT_TRUE(records_with("argv").empty());
}

}  // namespace
}  // namespace tazlo::test
