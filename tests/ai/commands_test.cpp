// The AI commands in the dispatcher's table, and hostile arguments.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "app/app.h"

namespace tazlo::test {
namespace {

// Checks the AI commands as a caller of the dispatcher meets them: how they are registered, how
// bad arguments are refused and what JSON the answers turn into. The mode check only reads the
// dispatcher's table, where the status, stop and cancel commands are Sync and the longer-running
// ones Async. The hostile calls go through the fixture, whose records then show whether an engine
// was launched. The shape checks fill result structs by hand and compare their serialised text, so
// they need no running engine.
TEST(AiCommands, RegisteredWithTheirModes) {
    const auto& d = tazlo::app::dispatcher();
    for (const char* name : {"ai_status", "ai_stop", "ai_chat_cancel", "ai_download_cancel"}) {
        // The lookup gives null for a name that is not registered, so this assertion has to end
        // the test before the next line dereferences the result.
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
    // Wrapping an empty array 200 times gives 201 nested arrays, deeper than the argument reader
    // accepts.
    Json deep = Json::array();
    for (int i = 0; i < 200; ++i) deep = Json::array({deep});
    // The length of 2 keeps the NUL inside the string; built from the bare literal, the suffix
    // would be empty and the path would name the fixture's real model.
    std::string nul_path = model.string() + std::string("\0x", 2);
    struct Case {
        const char* command;
        Json args;
        std::string part;
    } cases[] = {
        {"ai_complete", {{"config", config()}, {"request", deep}, {"id", 1}}, "invalid args `request` for command `ai_complete`: recursion limit exceeded"},
        {"ai_complete", {{"config", config()}, {"request", Json::array({"", "", "", Json::array(), 1, 1})}, {"id", -1}},
         "id"},
        {"ai_chat", {{"config", config()}, {"messages", deep}, {"maxTokens", 1}, {"events", 1}}, "recursion limit exceeded"},
        {"ai_chat", {{"config", config()}, {"messages", Json::array({{{"role", "user"}}})}, {"maxTokens", 1}, {"events", 1}},
         "missing field `content`"},
        {"ai_test", {{"config", {{"modelPath", nul_path}, {"threads", 0}, {"gpu", false}, {"context", 0}, {"idleMinutes", 0}}}},
         "does not exist"},
        {"ai_status", {{"modelPath", 5}}, "modelPath"},
        {"ai_optimizer_facts", {{"connection", Json::object()}, {"objects", Json::array()}}, "missing field"},
    };
    // The expected part is searched for anywhere in the message, so a case may give a whole
    // sentence or only the telling words.
    for (const auto& c : cases) {
        auto r = call(c.command, c.args, Recorder{}.context());
        ASSERT_FALSE(r.ok()) << c.command << " " << c.args.dump().substr(0, 200);
        EXPECT_NE(r.message().find(c.part), std::string::npos) << c.command << ": " << r.message();
    }
    // Checked once after all the cases: a single launch by one of them would leave a record here.
    EXPECT_TRUE(records_with("argv").empty());
}

}  // namespace
}  // namespace tazlo::test

#include "ai/facts/facts.h"

namespace tazlo::test {
namespace {

// The answers' keys, in their order.
TEST(AiCommands, AnswerShapes) {
    using namespace ai;
    struct Case {
        Json value;
        std::string text;
    } cases[] = {
        {lib::to_json(engine::EngineStatus{"stopped", std::nullopt, "/e", "/l", "/m"}),
         R"({"state":"stopped","message":null,"enginePath":"/e","logPath":"/l","modelPath":"/m"})"},
        {lib::to_json(commands::AiCompletion{"ok", "x"}), R"({"state":"ok","text":"x"})"},
        {lib::to_json(commands::AiChatResult{"t", true, 12}), R"({"text":"t","cancelled":true,"elapsedMs":12})"},
        {lib::to_json(commands::AiTestResult{{}, 1.5, 3, "s", {"d: 1"}}),
         R"({"status":{"state":"","message":null,"enginePath":"","logPath":"","modelPath":""},"loadSeconds":1.5,)"
         R"("completionMs":3,"sample":"s","devices":["d: 1"]})"},
        {lib::to_json(facts::OptimizerFacts{
             {16, 4, 0, "16.4", "PostgreSQL 16.4"},
             {{"s", "t", std::nullopt, 3, "", false,
               {{"a", "integer", true, std::nullopt, 0, ""}},
               {{"i", "btree", true, "VALID", true, std::nullopt, std::nullopt, {"a"}}}}}}),
         R"({"version":{"major":16,"minor":4,"update":0,"full":"16.4","banner":"PostgreSQL 16.4"},"tables":[)"
         R"({"owner":"s","name":"t","numRows":null,"blocks":3,"lastAnalyzed":"","partitioned":false,)"
         R"("columns":[{"name":"a","dataType":"integer","nullable":true,"numDistinct":null,"numNulls":0,"histogram":""}],)"
         R"("indexes":[{"name":"i","indexType":"btree","unique":true,"status":"VALID","visible":true,)"
         R"("distinctKeys":null,"clusteringFactor":null,"columns":["a"]}]}]})"},
    };
    // Comparing the dumped text rather than Json values makes key order part of the check, along
    // with null for an empty optional and 1.5 staying a fraction.
    for (const auto& c : cases) EXPECT_EQ(c.value.dump(), c.text);
}

}  // namespace
}  // namespace tazlo::test
