// Reading and writing the backup, restore and request records.
#include <gtest/gtest.h>

#include "lib/json_shape.h"
#include "pgtools/pgtools.h"

namespace tazlo::pgtools {
namespace {

// Gives the message of a failed read, or "" when the text reads, so that one table can hold good
// and bad input.
template <class T>
std::string read_error(const std::string& text) {
    auto r = lib::read_json_text<T>(text);
    return r ? "" : r.message();
}

TEST(ToolOptions, ReadingRulesAndMessages) {
    struct Case {
        const char* text;
        const char* error;  // prefix of the message, "" when it reads
    };
    // Numbers are checked against the range of their type and no further: 12 reads as a
    // compression although 256 and -1 do not fit a u8. Null is accepted for the optional numbers
    // but not for a string. An array gives the fields by position: two of the 19 are enough, while
    // a 20th value is an error.
    const Case backup[] = {
        {"{}", ""},
        {R"({"Format":"x","FILE":1})", ""},  // other spellings are unknown keys
        {R"({"compression":12})", ""},
        {R"({"compression":null,"jobs":null,"rowsPerInsert":null})", ""},
        {R"({"compression":256})", "invalid value: integer `256`, expected u8"},
        {R"({"compression":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"compression":1.5})", "invalid type: floating point `1.5`, expected u8"},
        {R"({"jobs":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"file":null})", "invalid type: null, expected a string"},
        {R"({"noOwner":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"schemas":[1]})", "invalid type: integer `1`, expected a string"},
        {R"({"file":"a","file":"b"})", "duplicate field `file`"},
        {R"("x")", "invalid type: string \"x\", expected struct BackupOptions"},
        {R"(["a","plain"])", ""},
        {R"(["a","plain",null,"",[],[],[],[],[],false,false,false,false,false,"",null,null,"",false,1])",
         "trailing characters"},
    };
    for (const auto& c : backup) {
        std::string got = read_error<BackupOptions>(c.text);
        // Each string starts with "", so the prefix test alone would let a failure pass where none
        // is expected; the second half then demands an empty message.
        EXPECT_TRUE(got.starts_with(c.error) && (*c.error != 0 || got.empty())) << c.text << " -> " << got;
    }
    // Unlike the backup options, a request in array form must have its four elements, nulls
    // included: three are refused. In object form jobId is the one key that these cases show to be
    // required.
    const Case request[] = {
        {R"({"jobId":"j"})", ""},
        {R"({"backup":{"file":"x"}})", "missing field `jobId`"},
        {R"(["j",null,null])", "invalid length 3, expected struct ToolRequest with 4 elements"},
        {R"(["j",null,null,null])", ""},
        {R"({"jobId":"j","restore":{"jobs":null,"items":["1; 2 3 TABLE a b c"]}})", ""},
        {R"({"jobId":"j","restore":{"database":null}})", "invalid type: null, expected a string"},
    };
    for (const auto& c : request) {
        std::string got = read_error<ToolRequest>(c.text);
        EXPECT_TRUE(got.starts_with(c.error) && (*c.error != 0 || got.empty())) << c.text << " -> " << got;
    }
    // A value (not text) with too many members.
    Json many = Json::parse(R"(["","","",false,false,false,false,false,false,false,null,[],[],1])");
    auto r = lib::from_json<RestoreOptions>(many);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "invalid length 14, expected fewer elements in array");
}

TEST(ToolOptions, PositionalFormAndDefaults) {
    auto b = lib::read_json_text<BackupOptions>(R"(["shop.sql","plain"])");
    ASSERT_TRUE(b) << b.message();
    BackupOptions want;
    want.file = "shop.sql";
    want.format = "plain";
    // Compares the whole record, so the 17 fields that the text leaves out must hold the same
    // defaults as a fresh BackupOptions.
    EXPECT_EQ(*b, want);
    auto level = lib::read_json_text<BackupOptions>(R"({"compression":12})");
    ASSERT_TRUE(level);
    EXPECT_EQ(level->compression, std::optional<std::uint8_t>(12));
}

TEST(ToolOptions, WriterGivesAllNineteenKeysInOrder) {
    BackupOptions o;
    // The quote in the name must be escaped by the writer and come back unchanged in the round
    // trip below.
    o.file = "a\"b.sql";
    o.format = "plain";
    // Compared as text because the order of the keys is part of what is checked. Unset numbers are
    // written as null and empty lists as [], so no key is left out.
    EXPECT_EQ(lib::to_json(o).dump(),
              R"({"file":"a\"b.sql","format":"plain","compression":null,"content":"","schemas":[],)"
              R"("excludeSchemas":[],"tables":[],"excludeTables":[],"excludeTableData":[],"noOwner":false,)"
              R"("noPrivileges":false,"clean":false,"ifExists":false,"create":false,"dataAs":"",)"
              R"("rowsPerInsert":null,"jobs":null,"encoding":"","noRolePasswords":false})");
    // Set now so that the round trip also covers optional numbers that hold a value; the text
    // above has shown them as null.
    o.compression = 5;
    o.jobs = 4;
    auto back = lib::from_json<BackupOptions>(lib::to_json(o));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, o);
}

}  // namespace
}  // namespace tazlo::pgtools
