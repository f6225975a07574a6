/*
 * Checks the library that converts C++ structs to JSON and back from one field list per struct.
 * The structs at the top each have a `json_shape` overload giving keys, member pointers and rules,
 * and the tests run `to_json`, `from_json` and `read_json_text` on them. Doc covers strict
 * reading, Opts lenient reading, Full and Needs the array-length and required-key rules.
 * `from_json` starts from a parsed value and `read_json_text` from raw text, so only the latter's
 * errors carry a line and column. Messages are compared in full, so a change of wording breaks
 * these tests.
 */
#include "lib/json_shape.h"

#include <gtest/gtest.h>

namespace tazlo::lib::shape_test {

struct Inner {
    std::string name;
    std::optional<std::uint32_t> size;
};
// Inner is a template argument of `Of`, so argument-dependent lookup finds this overload from
// library templates that were included before it was declared. It has to stay in the same
// namespace as Inner.
constexpr auto json_shape(Of<Inner>) {
    using T = Inner;
    return shape<T>("Inner", Rules{.strict = true}, field("name", &T::name), field("size", &T::size, omit_empty));
}

// A stored document: strict reading, required keys, nested parts.
struct Doc {
    std::string id;
    bool on = false;
    std::optional<std::string> note;   // null when absent
    std::optional<std::string> extra;  // left out when absent
    std::optional<Inner> inner;
    std::vector<Inner> list;
    // Written through `AsPairs` as a list of two-element lists, `[["k","v"]]`, and as `[]` when
    // empty because its field has no `omit_empty`.
    std::vector<std::pair<std::string, std::string>> pairs;
    // The same C++ type as `pairs`, but without `AsPairs` it becomes an object,
    // `{"z":"1","a":"2"}`, with keys in vector order, not sorted.
    std::vector<std::pair<std::string, std::string>> binds;
};
constexpr auto json_shape(Of<Doc>) {
    using T = Doc;
    return shape<T>("Doc", Rules{.strict = true}, field("id", &T::id, required), field("on", &T::on),
                    field("note", &T::note), field("extra", &T::extra, omit_empty),
                    field("inner", &T::inner, omit_empty), field("list", &T::list, omit_empty),
                    field<AsPairs>("pairs", &T::pairs), field("binds", &T::binds));
}

// Command arguments: absent or null keeps the default.
struct Opts {
    std::optional<std::uint64_t> page;
    // Both an absent key and an explicit null leave 7 here, since the shape sets
    // `null_is_default`.
    std::uint64_t timeout = 7;
    bool flag = false;
};
constexpr auto json_shape(Of<Opts>) {
    using T = Opts;
    return shape<T>("Opts", Rules{.null_is_default = true}, field("page", &T::page), field("timeout", &T::timeout),
                    field("flag", &T::flag));
}

struct Full {
    std::string a;
    std::optional<std::string> b;
};
constexpr auto json_shape(Of<Full>) {
    using T = Full;
    // `full_array` makes the array form need both elements: `["a"]` fails with length 1, while
    // `["a",null]` reads.
    return shape<T>("Full", Rules{.strict = true, .full_array = true}, field("a", &T::a), field("b", &T::b));
}

struct Needs {
    std::string key;
    std::uint32_t n = 0;
};
constexpr auto json_shape(Of<Needs>) {
    using T = Needs;
    return shape<T>("Needs", Rules{}, field("key", &T::key, required), field("n", &T::n));
}

static_assert(Declared<Doc> && !Declared<std::string>);

TEST(JsonShape, WritesKeysInDeclaredOrder) {
    Doc d;
    d.id = "x";
    EXPECT_EQ(to_json(d).dump(), R"({"id":"x","on":false,"note":null,"pairs":[],"binds":{}})");
    d.note = "n";
    d.extra = "e";
    d.inner = Inner{"i", 3};
    d.list = {Inner{"a", std::nullopt}};
    d.pairs = {{"k", "v"}};
    d.binds = {{"z", "1"}, {"a", "2"}};
    EXPECT_EQ(to_json(d).dump(),
              R"({"id":"x","on":false,"note":"n","extra":"e","inner":{"name":"i","size":3},)"
              R"("list":[{"name":"a"}],"pairs":[["k","v"]],"binds":{"z":"1","a":"2"}})");
    EXPECT_EQ(to_json(std::vector<Inner>{{"a", 1}}).dump(), R"([{"name":"a","size":1}])");
    // `omit_empty` belongs to a field, so an empty optional on its own still has to be written, as
    // null.
    EXPECT_EQ(to_json(std::optional<Inner>{}).dump(), "null");
}

// What was written reads back to the same value, in both forms.
TEST(JsonShape, ReadsBackWhatItWrites) {
    Doc d;
    d.id = "x";
    d.on = true;
    d.extra = "e";
    d.inner = Inner{"i", 3};
    d.list = {Inner{"a", 1}, Inner{"b", std::nullopt}};
    d.pairs = {{"k", "v"}};
    d.binds = {{"z", "1"}};
    Json j = to_json(d);
    auto back = from_json<Doc>(j);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(to_json(*back), j);
    auto text = read_json_text<Doc>(j.dump(2));
    ASSERT_TRUE(text.ok()) << text.message();
    EXPECT_EQ(to_json(*text), j);
    Json positional = Json::array();
    // Copying the values in key order gives the array form. The indexes match the declared fields
    // only because `extra`, `inner` and `list` are all set, so no key was left out; index 3 is
    // `extra`.
    for (const auto& item : j) positional.push_back(item);
    positional[3] = nullptr;  // omitted keys are null in the array form
    auto array = from_json<Doc>(positional);
    ASSERT_TRUE(array.ok()) << array.message();
    EXPECT_EQ(array->inner->name, "i");
}

TEST(JsonShape, StrictReadingTexts) {
    struct Case {
        const char* text;
        const char* error;  // "" when it reads
    };
    // Columns count from 1, and a wrong scalar is reported at its last character: in `{"id":null}`
    // the null fills columns 7 to 10, so the error is at 10. A repeated known key fails at the end
    // of its second name, column 14, while repeated unknown keys are skipped. A short array is
    // accepted, but a ninth element is too many for eight fields and is reported where it stands,
    // at column 35.
    const Case cases[] = {
        {R"({"id":"a"})", ""},
        {R"({"id":"a","unknown":{"x":[1]},"unknown":2})", ""},
        {R"({"id":"a","note":null,"inner":null})", ""},
        {R"(["a",true])", ""},
        {R"({})", "missing field `id` at line 1 column 2"},
        {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
        {R"({"id":"a","on":null})", "invalid type: null, expected a boolean at line 1 column 19"},
        {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
        {R"({"id":"a","inner":{"name":"n","name":"m"}})", "duplicate field `name` at line 1 column 36"},
        {R"({"id":"a","inner":"x"})", "invalid type: string \"x\", expected struct Inner at line 1 column 21"},
        {R"({"id":"a","inner":{"name":"n","size":-1}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 39"},
        {R"({"id":"a","list":{}})", "invalid type: map, expected a sequence at line 1 column 18"},
        {R"({"id":"a","pairs":[["k"]]})", "invalid type: sequence, expected a tuple of size 2 at line 1 column 19"},
        {R"(["a",true,null,null,null,[],[],{},9])", "trailing characters at line 1 column 35"},
        {R"(5)", "invalid type: integer `5`, expected struct Doc at line 1 column 1"},
        {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
    };
    for (const auto& c : cases) {
        auto r = read_json_text<Doc>(c.text);
        EXPECT_EQ(r.ok() ? "" : r.message(), c.error) << c.text;
    }
    // From a value: no positions, and no duplicate keys to see.
    EXPECT_EQ(from_json<Doc>(Json::parse(R"({"id":"a","on":"yes"})")).message(),
              "invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(from_json<Doc>(Json::parse(R"(["a",true,null,null,null,[],[],{},9])")).message(),
              "invalid length 9, expected fewer elements in array");
    EXPECT_EQ(from_json<Full>(Json::parse(R"(["a"])")).message(), "invalid length 1, expected struct Full with 2 elements");
    EXPECT_TRUE(from_json<Full>(Json::parse(R"(["a",null])")).ok());
    auto list = read_json_text<std::vector<Doc>>("[{\"id\":\"a\"},\n{\"id\":1}]");
    EXPECT_EQ(list.message(), "invalid type: integer `1`, expected a string at line 2 column 7");
}

TEST(JsonShape, LenientReadingTexts) {
    struct Case {
        const char* json;
        const char* written;  // the value read, written back; "" when it fails
        const char* error;
    };
    const Case cases[] = {
        {R"({})", R"({"page":null,"timeout":7,"flag":false})", ""},
        {R"(null)", R"({"page":null,"timeout":7,"flag":false})", ""},
        {R"({"page":3,"timeout":null,"flag":true,"other":1})", R"({"page":3,"timeout":7,"flag":true})", ""},
        {R"([1,2])", R"({"page":1,"timeout":2,"flag":false})", ""},
        {R"([1,2,true,4])", "", "invalid length 4, expected struct Opts with 3 elements"},
        {R"({"flag":"yes"})", "", "invalid type: string \"yes\", expected a boolean"},
        {R"({"timeout":-1})", "", "invalid value: integer `-1`, expected u64"},
        {R"("x")", "", "invalid type: string \"x\", expected struct Opts"},
    };
    for (const auto& c : cases) {
        auto r = from_json<Opts>(Json::parse(c.json));
        // A successful read is checked by writing the value back, which also shows the fields that
        // kept their defaults: `[1,2]` gives page 1, timeout 2 and flag false.
        EXPECT_EQ(r.ok() ? to_json(*r).dump() : "", c.written) << c.json;
        EXPECT_EQ(r.ok() ? "" : r.message(), c.error) << c.json;
    }
    EXPECT_EQ(from_json<Needs>(Json::parse(R"({"n":1})")).message(), "missing field `key`");
    EXPECT_EQ(from_json<Needs>(Json::parse("null")).message(), "invalid type: null, expected struct Needs");
    EXPECT_TRUE(from_json<Needs>(Json::parse(R"(["k"])")).ok());
}

}  // namespace tazlo::lib::shape_test
