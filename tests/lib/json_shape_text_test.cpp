/*
 * Compares two ways to the same JSON text: `json_text_of_shape` writes it straight from a struct,
 * while `json_text_of(to_json(...))` builds a JSON value first. Awkward strings are spread over
 * the fields of one wide result, which is compared alone and in a batch with an empty one. The
 * route through the value is the reference, so a change to either writer's escaping must be
 * matched in the other.
 */
#include "lib/json_shape_text.h"

#include <gtest/gtest.h>

#include "db/query/result.h"

namespace tazlo::lib {
namespace {

using db::query::QueryBatchResult;
using db::query::QueryResult;

// The direct writer gives exactly the text of the JSON value, hostile texts
// and all.
TEST(JsonShapeText, WritesTheTextOfTheValue) {
    const std::vector<std::string> texts = {
        "", "plain", "it's \"quoted\" back\\slash", "tab\tnew\nline\r\b\f", std::string("nul\0here", 8),
        "\x01\x1f\x7f", "line\u2028sep\u2029para", "\xE2\x82\xAC \xF0\x9D\x84\x9E", "bad \xff byte",
        "cut \xE2\x82", "overlong \xC0\xAF", "surrogate \xED\xA0\x80", "</script>",
    };
    QueryResult wide;
    wide.title = "t\xff";
    wide.kind = "query";
    for (const auto& t : texts) {
        wide.columns.push_back(t);
        wide.rows.push_back({t, t + t, ""});
        wide.nulls.push_back({0, 2});
        wide.partial.push_back({});
        wide.iso.push_back({t});
    }
    // The first two keys differ only in an invalid byte, so a writer that repaired keys before
    // comparing them would see a duplicate.
    wide.binds = {{"b\xff", "1"}, {"b\xfe", "2"}, {"x", "it's"}};
    wide.column_meta.resize(2);
    wide.column_meta[0].length = 12;
    wide.column_meta[1].precision = -3;
    wide.column_meta[1].name = "n\xE2";
    // The largest unsigned 64-bit value, which a signed conversion would turn into -1.
    wide.affected_rows = 18446744073709551615ull;
    wide.has_next_page = true;

    QueryResult empty;
    QueryBatchResult batch{{wide, empty}, "done \xC3", true};

    EXPECT_EQ(json_text_of_shape(empty), json_text_of(to_json(empty)));
    EXPECT_EQ(json_text_of_shape(wide), json_text_of(to_json(wide)));
    EXPECT_EQ(json_text_of_shape(batch), json_text_of(to_json(batch)));
    for (const auto& t : texts) {
        std::string one;
        append_json_string(one, t);
        EXPECT_EQ(one, json_text_of(Json(t))) << t;
    }
}

}  // namespace
}  // namespace tazlo::lib
