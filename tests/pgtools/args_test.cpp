// Argument vectors of the client programs, from the options.
#include <gtest/gtest.h>

#include <fstream>

#include "lib/json_shape.h"
#include "pgtools/pgtools.h"
#include "support/fixtures.h"

namespace tazlo::pgtools {
namespace {

namespace fs = std::filesystem;

// Flattens a result to one line that a table can hold: "! " and the message on failure, else the
// program, a colon and each argument after a blank. Arguments are not quoted here, so a blank
// inside one looks like a separator.
std::string shown(const Result<Invocation>& r) {
    if (!r) return "! " + r.message();
    std::string s = r->program + ":";
    for (const auto& a : r->args) s += " " + a;
    return s;
}

// Builds the options from JSON text, so reading the fields is exercised along with the arguments.
// A text that cannot be read fails the test with its message and yields default options, so the
// failed result is never dereferenced and the remaining rows still run.
BackupOptions backup(const std::string& json) {
    auto r = lib::read_json_text<BackupOptions>(json);
    EXPECT_TRUE(r) << json << ": " << (r ? "" : r.message());
    return r ? *r : BackupOptions{};
}

// Each row states the whole argument list, so an argument that is extra, missing or out of order
// fails it, not only a wrong value.
TEST(BackupArgs, CompleteListsAndEdges) {
    struct Case {
        const char* options;
        const char* want;
    };
    // An option counts only where the format and the other options allow it. With compression 5
    // and jobs 4, directory gives --compress=5 and --jobs=4 while tar drops both. Compression 20
    // comes down to 9, and 0 is kept rather than taken as unset. --if-exists needs clean, and
    // --rows-per-insert needs an insert form and is left out for 1. Globals goes to pg_dumpall and
    // keeps only the two options about passwords and privileges. The file is checked before the
    // format, so a blank file with format "nope" reports the file.
    const Case cases[] = {
        {R"({"file":"/backups/shop.backup","format":"custom","content":"all","dataAs":"copy","ifExists":true})",
         "pg_dump: --file=/backups/shop.backup --verbose --format=c"},
        {R"({"file":"out.sql","format":"plain","content":"schema","noOwner":true,"clean":true,"ifExists":true,"create":true})",
         "pg_dump: --file=out.sql --verbose --format=p --schema-only --no-owner --clean --if-exists --create"},
        {R"({"file":"/backups/shop","format":"directory","compression":5,"schemas":["sales"],"excludeTableData":["public.audit"],"jobs":4})",
         "pg_dump: --file=/backups/shop --verbose --format=d --compress=5 --schema=\"sales\" "
         "--exclude-table-data=\"public\".\"audit\" --jobs=4"},
        {R"({"file":"shop.tar","format":"tar","compression":5,"jobs":4,"clean":true})",
         "pg_dump: --file=shop.tar --verbose --format=t"},
        {R"({"file":"shop.backup","format":"","dataAs":"columnInserts","rowsPerInsert":100,"encoding":" UTF8 "})",
         "pg_dump: --file=shop.backup --verbose --format=c --column-inserts --rows-per-insert=100 --encoding=UTF8"},
        {R"({"file":"roles.sql","format":"globals","noRolePasswords":true,"noPrivileges":true,"noOwner":true,"compression":9})",
         "pg_dumpall: --file=roles.sql --verbose --globals-only --no-role-passwords --no-privileges"},
        // edges
        {R"({"file":"  ","format":"nope"})", "! Choose the file to write the backup to."},
        {R"({"file":"x","format":"Custom"})", "! Unknown backup format Custom."},
        {R"({"file":"x","format":" plain"})", "! Unknown backup format  plain."},
        {R"({"file":"x","format":"globals","content":"data","schemas":["a"],"tables":["t"],"clean":true,"create":true,"dataAs":"inserts","jobs":4,"encoding":"UTF8"})",
         "pg_dumpall: --file=x --verbose --globals-only"},
        {R"({"file":"x","compression":0})", "pg_dump: --file=x --verbose --format=c --compress=0"},
        {R"({"file":"x","compression":20})", "pg_dump: --file=x --verbose --format=c --compress=9"},
        {R"({"file":"x","rowsPerInsert":1,"dataAs":"inserts"})", "pg_dump: --file=x --verbose --format=c --inserts"},
        {R"({"file":"x","rowsPerInsert":50,"dataAs":"copy"})", "pg_dump: --file=x --verbose --format=c"},
        {R"({"file":"x","rowsPerInsert":50})", "pg_dump: --file=x --verbose --format=c"},
        {R"({"file":"x","rowsPerInsert":50,"dataAs":"inserts"})",
         "pg_dump: --file=x --verbose --format=c --inserts --rows-per-insert=50"},
        {R"({"file":"x","jobs":4})", "pg_dump: --file=x --verbose --format=c"},
        {R"({"file":"x","format":"plain","ifExists":true})", "pg_dump: --file=x --verbose --format=p"},
        {R"({"file":"x","schemas":["sales.2024"]})", "pg_dump: --file=x --verbose --format=c --schema=\"sales.2024\""},
        {R"({"file":"x","tables":["my\"table","a.b.c","t","t",""]})",
         "pg_dump: --file=x --verbose --format=c --table=\"my\"\"table\" --table=\"a\".\"b.c\" --table=\"t\" "
         "--table=\"t\" --table=\"\""},
        // hostile values stay inside their own argument
        {R"({"file":"-x","tables":["--help"],"encoding":"-E"})",
         "pg_dump: --file=-x --verbose --format=c --table=\"--help\" --encoding=-E"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(backup_args(backup(c.options))), c.want) << c.options;
}

// Only the first dot splits schema from table; later dots belong to the table's name. The double
// quotes make pg_dump take * and ? literally and keep upper case, where a bare name would be read
// as a pattern.
TEST(BackupArgs, TablePattern) {
    EXPECT_EQ(table_pattern("public.orders"), "\"public\".\"orders\"");
    EXPECT_EQ(table_pattern("orders"), "\"orders\"");
    // Split at the first dot: "sales", then "q1.totals" with its own dot kept inside the quotes.
    EXPECT_EQ(table_pattern("sales.q1.totals"), "\"sales\".\"q1.totals\"");
    EXPECT_EQ(table_pattern("a*?"), "\"a*?\"");
}

// GoogleTest builds a new fixture for each test, so each has its own folder for the backups it
// writes.
class RestoreArgs : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path file(const std::string& name, const std::string& content) {
        fs::path p = dir.path() / name;
        // The unnamed stream is closed at the end of this statement, so the content is on disk
        // before the path is returned. Binary mode writes the bytes unchanged.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};

TEST_F(RestoreArgs, KindOfBackup) {
    // A tar header has its "ustar" mark at byte 257. 257 + 5 = 262, so this is the shortest
    // content that can hold the whole mark.
    std::string tar(262, 'x');
    tar.replace(257, 5, "ustar");
    struct Case {
        std::string name, content;
        bool script;
    };
    // The content decides, not the name: custom.sql begins with PGDMP and is an archive, while
    // shop.backup has neither mark and is a script. The five bytes of PGDMP are enough alone, and
    // a file too short for any mark, even an empty one, counts as a script.
    const Case cases[] = {
        {"empty.backup", "", true},
        {"short.sql", "select 1;", true},
        {"shop.backup", std::string(300, '-') + "SQL", true},
        {"custom.sql", "PGDMP" + std::string(300, '\0'), false},
        {"a.tar", tar, false},
        {"shortdump", "PGDMP", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_plain_script(file(c.name, c.content)), c.script) << c.name;
    // A folder is no script, since a directory-format backup is one. A missing path is none
    // either, which is why the missing.backup row below expects pg_restore.
    EXPECT_FALSE(is_plain_script(dir.path()));
    EXPECT_FALSE(is_plain_script(dir.path() / "missing"));
}

TEST_F(RestoreArgs, CompleteListsAndEdges) {
    fs::path archive = file("shop.backup", "PGDMP" + std::string(300, '\0'));
    fs::path script = file("shop.sql", "select 1;\n");
    // This file is never created: the expected arguments hold only its path.
    fs::path list = dir.path() / "items.list";
    auto opts = [&](const std::string& json, const fs::path& f) {
        auto r = lib::read_json_text<RestoreOptions>(json);
        EXPECT_TRUE(r) << json;
        RestoreOptions o = r ? *r : RestoreOptions{};
        // The path of the temporary folder is known only at run time, so it is set after the JSON
        // is read.
        o.file = f.string();
        return o;
    };
    const std::string a = archive.string();
    struct Case {
        std::string options;
        fs::path file;
        // A plain name is passed as it is. One that libpq would expand, because it holds "=" or
        // starts like a URI, is wrapped as dbname='...', and a quote inside gets a backslash: x'y
        // becomes x\'y.
        std::string database;
        bool with_list;
        std::string want;
    };
    // Archives go to pg_restore with the path last, scripts to psql. Parallel jobs and a single
    // transaction exclude each other in pg_restore: with both set, the transaction stays and jobs
    // 8 is dropped. Jobs 1 adds nothing. The psql rows show no database, schema or list, so a
    // blank database is accepted there but refused for an archive. Schema names are not quoted
    // here as they are for pg_dump, because pg_restore compares them literally.
    const Case cases[] = {
        {R"({"content":"all","ifExists":true,"singleTransaction":true,"exitOnError":true})", archive, "shop", false,
         "pg_restore: --verbose --dbname=shop --single-transaction --exit-on-error " + a},
        {R"({"clean":true,"ifExists":true,"exitOnError":true,"jobs":4,"schemas":["sales"]})", archive, "shop", true,
         "pg_restore: --verbose --dbname=shop --clean --if-exists --jobs=4 --exit-on-error --schema=sales --use-list=" +
             list.string() + " " + a},
        {R"({"create":true,"content":"schema","noOwner":true,"noPrivileges":true})", archive, "postgres", false,
         "pg_restore: --verbose --dbname=postgres --schema-only --create --no-owner --no-privileges " + a},
        {R"({"exitOnError":true,"singleTransaction":true,"schemas":["x"]})", script, "", true,
         "psql: --no-psqlrc --file=" + script.string() + " --echo-errors --set=ON_ERROR_STOP=1 --single-transaction"},
        {R"({})", script, "any", false, "psql: --no-psqlrc --file=" + script.string() + " --echo-errors"},
        // edges
        {R"({})", archive, "  ", false, "! Choose the database to restore into."},
        {R"({"singleTransaction":true,"jobs":8})", archive, "d", false,
         "pg_restore: --verbose --dbname=d --single-transaction " + a},
        {R"({"jobs":1,"ifExists":true})", archive, "d", false, "pg_restore: --verbose --dbname=d " + a},
        {R"({"create":true,"singleTransaction":true,"schemas":[" a \"b\""]})", archive, "d", false,
         "pg_restore: --verbose --dbname=d --create --single-transaction --schema= a \"b\" " + a},
        {R"({})", dir.path() / "missing.backup", "d", false,
         "pg_restore: --verbose --dbname=d " + (dir.path() / "missing.backup").string()},
        // a database name is never read as a connection string
        {R"({})", archive, "host=evil dbname=x", false,
         "pg_restore: --verbose --dbname=dbname='host=evil dbname=x' " + a},
        {R"({})", archive, "postgresql://evil/x'y", false,
         "pg_restore: --verbose --dbname=dbname='postgresql://evil/x\\'y' " + a},
        // a relative archive name beginning with "-" is no option
        {R"({})", "-x.backup", "d", false, "pg_restore: --verbose --dbname=d ./-x.backup"},
    };
    for (const auto& c : cases) {
        auto r = restore_args(opts(c.options, c.file), c.database,
                              c.with_list ? std::optional<fs::path>(list) : std::nullopt);
        EXPECT_EQ(shown(r), c.want) << c.options;
    }
    // Built by hand, since opts fills the file from a path. The database is valid, so only the
    // blank file can cause the refusal.
    RestoreOptions blank;
    blank.file = " \t";
    EXPECT_EQ(shown(restore_args(blank, "d", std::nullopt)), "! Choose the backup to restore.");
}

}  // namespace
}  // namespace tazlo::pgtools
