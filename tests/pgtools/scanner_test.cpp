// The line rules of an SQL stream bound for psql.
#include <gtest/gtest.h>

#include <fstream>

#include "pgtools/pgtools.h"
#include "support/fixtures.h"

namespace tazlo::pgtools {
namespace {

using V = ScriptScanner::Verdict;

// The verdicts of a script's lines, as one text: P pass, D drop, R refuse.
std::string verdicts(const std::string& script) {
    ScriptScanner s;
    std::string out;
    std::size_t b = 0;
    while (b < script.size()) {
        auto nl = script.find('\n', b);
        std::string line = script.substr(b, nl == std::string::npos ? std::string::npos : nl + 1 - b);
        V v = s.feed(line);
        out += v == V::Pass ? 'P' : v == V::Drop ? 'D' : 'R';
        if (v == V::Refuse) break;
        b = nl == std::string::npos ? script.size() : nl + 1;
    }
    return out;
}

TEST(ScriptScanner, DropsTimeoutOnlyAtStatementStart) {
    struct Case {
        const char* script;
        const char* want;
    };
    const Case cases[] = {
        {"SET statement_timeout = 0;\nSET transaction_timeout = 0;\nselect 1;\n", "PDP"},
        {"set transaction_timeout = 0;\n", "P"},  // case counts
        {"SET transaction_timeout\n", "D"},
        // COPY data
        {"COPY t (a) FROM stdin;\nSET transaction_timeout = 0;\n\\.\nSET transaction_timeout = 0;\n", "PPPD"},
        // a function body and a literal
        {"CREATE FUNCTION f() RETURNS void AS $body$\nSET transaction_timeout = 0;\n$body$;\n", "PPP"},
        {"select 'a\nSET transaction_timeout = 0;\n';\n", "PPP"},
        {"select E'\\'\nSET transaction_timeout = 0;\n';\n", "PPP"},
        // comments and a statement in the middle
        {"/* x\nSET transaction_timeout = 0;\n*/\n", "PPP"},
        {"select 1,\nSET transaction_timeout = 0;\n", "PP"},
        {"-- note\nSET transaction_timeout = 0;\n", "PD"},
    };
    for (const auto& c : cases) EXPECT_EQ(verdicts(c.script), c.want) << c.script;
}

TEST(ScriptScanner, RefusesPsqlCommands) {
    struct Case {
        const char* script;
        const char* want;
    };
    const Case cases[] = {
        {"\\restrict abc\n\\connect shop\n\\c other\n\\unrestrict abc\n", "PPPP"},
        {"\\connect -reuse-previous=on \"dbname='my db'\"\n", "P"},
        {"\\! touch x\n", "R"},
        {"select 1; \\! touch x\n", "R"},
        {"\\connect host=evil\n", "R"},
        {"\\connect shop evil\n", "R"},
        {"\\connect -reuse-previous=on \"dbname='a' host='evil'\"\n", "R"},
        {"\\o /tmp/x\n", "R"},
        {"\\set ON_ERROR_STOP 0\n", "R"},
        {"\\copy t from '/etc/passwd'\n", "R"},
        {"\\gexec\n", "R"},
        // COPY data, literals, identifiers, dollar bodies and comments hold no commands
        {"COPY t FROM stdin;\na\\tb\t\\N\t\\\\o\t\\x41\\101\n\\N\n\\.\n", "PPPP"},
        // should the server refuse the COPY, psql would read its data as commands
        {"COPY t FROM stdin;\n1\t\\! touch x\n", "PR"},
        {"COPY t FROM stdin;\n\\o /tmp/x\n", "PR"},
        {"COPY t FROM stdin (FORMAT csv);\n\"a\\!\"\n\\.\n", "PPP"},
        {"select '\\! x', \"\\!\", $$ \\! $$;\n", "P"},
        {"select 1; -- \\! x\n/* \\! x */\n", "PP"},
        {"copy t to stdout;\n\\! x\n", "PR"},  // no COPY data follows a COPY TO
        // with standard_conforming_strings off a backslash hides a quote
        {"SET standard_conforming_strings = off;\nselect 'a\\' ' \\! x';\n", "PR"},
        {"SET standard_conforming_strings = 'off';\nselect 'a\\' ' \\! x';\n", "PR"},
        {"SET standard_conforming_strings = on;\nselect 'a\\' ' \\! x';\n", "PP"},
    };
    for (const auto& c : cases) EXPECT_EQ(verdicts(c.script), c.want) << c.script;
}

TEST(ScriptScanner, NamesTheRefusedLineOfAScript) {
    test::TempDir dir;
    auto p = dir.path() / "evil.sql";
    std::ofstream(p) << "select 1;\ncreate table t (a int);\n\\! touch x\n";
    auto r = refused_meta_command(p);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, p.string() + ":3: psql command \\! refused.");
    std::ofstream(p, std::ios::trunc) << "select 1;\n";
    EXPECT_FALSE(refused_meta_command(p));
}

}  // namespace
}  // namespace tazlo::pgtools
