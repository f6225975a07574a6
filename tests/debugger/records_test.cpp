// Reading the interface's records and writing the answers.
#include <gtest/gtest.h>

#include "debugger/debugger.h"
#include "debugger/records.h"
#include "lib/json_shape.h"

namespace tazlo::debugger {
namespace {

// A record may arrive as an object with named fields or as an array with the fields in order. The
// two differ in what may be left out: an object can omit an optional field, an array has to have
// every place filled, if only with null.
TEST(DebugRecords, ReadersTakeObjectsAndFullArraysAndRefuseTheRest) {
    // The first row carries `condition` beside the six fields and is still read. Arrays are strict
    // both ways: five items are too few and a seventh is too many. A repeated key is an error, not
    // a silent choice between the two values.
    struct Case {
        const char* text;
        const char* error;  // empty: read
    } cases[] = {
        {R"({"id":"a","owner":"s","name":"f","unitType":"FUNCTION","line":3,"enabled":true,"condition":"x>1"})", ""},
        {R"(["a","s","f","FUNCTION",3,true])", ""},
        {R"({"id":"a","owner":"s","name":"f","unitType":"FUNCTION","line":3})", "missing field `enabled`"},
        {R"({"id":"a","owner":"s","name":"f","unitType":"FUNCTION","line":3,"enabled":true,"line":4})",
         "duplicate field `line`"},
        {R"({"id":"a","owner":"s","name":"f","unitType":"FUNCTION","line":"3","enabled":true})", "line"},
        {R"(["a","s","f","FUNCTION",3])", "invalid length 5"},
        {R"(["a","s","f","FUNCTION",3,true,1])", "trailing"},
    };
    for (const auto& c : cases) {
        auto r = lib::read_json_text<BreakpointSpec>(c.text);
        if (!*c.error) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.message();
            EXPECT_EQ(r->line, 3);
            EXPECT_TRUE(r->enabled);
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            // Only a telling part of the message is looked for, such as the field's name, since
            // the reader may put more text around it.
            EXPECT_NE(r.message().find(c.error), std::string::npos) << c.text << ": " << r.message();
        }
    }

    auto routine = lib::read_json_text<DebugRoutine>(R"(["s","f","PROCEDURE",null])");
    ASSERT_TRUE(routine.ok()) << routine.message();
    EXPECT_FALSE(routine->signature);
    // The same routine without its fourth item is refused, although the object form on the next
    // line may omit the signature.
    EXPECT_FALSE(lib::read_json_text<DebugRoutine>(R"(["s","f","PROCEDURE"])").ok());
    EXPECT_TRUE(lib::read_json_text<DebugRoutine>(R"({"owner":"s","name":"f","unitType":"FUNCTION"})").ok());
    // Reading starts from text because a parsed object could no longer show that a key was given
    // twice.
    auto twice = lib::read_json_text<DebugOptions>(R"({"dbmsOutput":true,"dbmsOutput":false})");
    ASSERT_FALSE(twice.ok());
    EXPECT_NE(twice.message().find("duplicate field `dbmsOutput`"), std::string::npos);
    auto options = lib::read_json_text<DebugOptions>(R"({"routine":{"owner":"s","name":"f","unitType":"FUNCTION"}})");
    ASSERT_TRUE(options.ok()) << options.message();
    // Options not given stay unset or off, so a caller can name just the routine to stop in.
    EXPECT_FALSE(options->dbms_output);
    EXPECT_FALSE(options->dbms_output_max_lines);
    EXPECT_EQ(options->routine->name, "f");
}

// Whole strings are compared, which fixes the order of the keys as well as their names. Empty
// values are written too, as null, [] or {}, so a reader of the answer finds every key in each
// state.
TEST(DebugRecords, EveryKeyIsWrittenInOrder) {
    EXPECT_EQ(lib::to_json(DebugState{"completed"}).dump(),
              R"({"status":"completed","reason":"","location":null,"stackDepth":0,"breakpoint":null,)"
              R"("breakpoints":[],"outcome":null,"message":null})");
    EXPECT_EQ(lib::to_json(BreakpointResult{"b", 2, "set", ""}).dump(),
              R"({"id":"b","number":2,"status":"set","message":""})");
    EXPECT_EQ(lib::to_json(StackFrame{1, "s", "f", "FUNCTION", 7, "a integer"}).dump(),
              R"({"depth":1,"owner":"s","name":"f","unitType":"FUNCTION","line":7,"signature":"a integer"})");
    EXPECT_EQ(lib::to_json(DebugOutcome{}).dump(),
              R"({"error":null,"outBinds":{},"dbmsOutput":[],"durationMs":0,"transactionOpen":false,"cursors":[],)"
              R"("result":null})");
}

// Blanks around the id are trimmed, the notice's prefix is taken off as often as it occurs, and
// what remains has to be one whole signed 64-bit number. "PLDBGBREAK:PLDBGBREAK:7" gives 7, while
// twenty nines overflow and give nothing. A "NOTICE:" in front is not removed. The embedded zero
// byte needs the constructor with a length, as a plain literal would end before it and read as 12.
TEST(DebugRecords, DebugIdsAreReadAsCheckedIntegers) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> port;
    } cases[] = {
        {"12", 12},
        {"PLDBGBREAK:12", 12},
        {"  PLDBGBREAK:12 \n", 12},
        {"PLDBGBREAK: 12", 12},
        {"PLDBGBREAK:PLDBGBREAK:7", 7},
        {"+5", 5},
        {"PLDBGBREAK:abc", std::nullopt},
        {"12; select 1", std::nullopt},
        {std::string("12\0", 3), std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"NOTICE:  PLDBGBREAK:12", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(port_of_debug_id(c.text), c.port) << c.text;
}

}  // namespace
}  // namespace tazlo::debugger
