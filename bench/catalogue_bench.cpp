// The catalogue reads of the Object Browser and of completion on a large
// catalogue (bench/catalogue_generate.sh: 10,000 tables, 100,000 columns,
// 2,000 functions, 200 schemas), each side by side with psql -X running the
// same SQL texts in the same run (both whole processes: start, connect,
// queries, output). Also the core's peak resident memory, the answers'
// sizes against the 64 MiB limit of the completion cache, and the table
// count at which the disk copy would be dropped. Run under
// scripts/with-fixtures on an optimised build:
//   bench/catalogue_generate.sh && build/catalogue_bench [runs]
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "connection/commands/object_groups.h"
#include "connection/metadata/metadata.h"
#include "connection/metadata_cache/metadata_cache.h"
#include "connection/model/model.h"
#include "lib/dispatcher.h"
#include "lib/json.h"
#include "process_run.h"

namespace fs = std::filesystem;
using namespace bench;
using tazlo::Json;

namespace {

// Both sides read this database: it goes into the profile for the commands and into the -d option
// of psql.
constexpr const char* kDb = "tazlo_bench_catalogue";
// The same cap goes to the command and to psql's SQL, so both are asked for the same rows. It is
// twice the number of generated columns.
constexpr std::uint64_t kMaxColumns = 200000;
// The one schema whose groups are read in the get_schema_object_explorer case, by both sides.
constexpr const char* kOwner = "bs001";

// psql reads the texts from a file with no bound parameters, so the value is written into the SQL:
// with 'bs001', "= $1" becomes "= 'bs001'". The literal brings its own quotes. It must not contain
// $1 itself, because the search goes on from where it was inserted.
std::string replace_param(std::string sql, const std::string& literal) {
    for (auto at = sql.find("$1"); at != std::string::npos; at = sql.find("$1", at)) sql.replace(at, 2, literal);
    return sql;
}

}  // namespace

int main(int argc, char** argv) {
    // At least one run: 0, a negative number or a word, which atoi reads as 0, all become 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (env("TAZLO_TEST_PG_PORT").empty()) {
        fmt::print(stderr, "Run under scripts/with-fixtures after bench/catalogue_generate.sh.\n");
        return 2;
    }
    // tazlo-call is looked up beside this executable, so the benchmark can be started from any
    // directory.
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string call = (self.parent_path() / "tazlo-call").string();
    const std::string bin = env("TAZLO_TEST_PG_BIN").empty() ? "/usr/lib/postgresql/15/bin" : env("TAZLO_TEST_PG_BIN");
    const std::string host = env("TAZLO_TEST_PG_HOST"), port = env("TAZLO_TEST_PG_PORT"),
                      user = env("TAZLO_TEST_PG_USER");
    // psql takes its password from this variable, which the child processes inherit, so it neither
    // prompts nor shows it among its arguments.
    setenv("PGPASSWORD", env("TAZLO_TEST_PG_PASSWORD").c_str(), 1);
    const fs::path home = fs::temp_directory_path() / fmt::format("tazlo-catalogue-bench-{}", getpid());
    fs::create_directories(home);
    // Both homes point into a temporary directory before any command runs, so the measurements
    // neither use nor change the user's own settings and cached copies.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    tazlo::connection::model::Connection p;
    p.id = "bench";
    p.name = "bench";
    p.type = "Basic";
    p.hostname = host;
    p.port = port;
    p.username = user;
    p.password = env("TAZLO_TEST_PG_PASSWORD");
    p.database = kDb;
    p.ssl_mode = "disable";
    const Json profile = tazlo::connection::model::to_json(p);

    // psql runs the texts of one command from a file, in one session.
    int file_no = 0;
    // Each call writes a file of its own, numbered by file_no. The stream closes when the lambda
    // returns, so the file is complete before psql is started. The options leave out the startup
    // file, the alignment and the headers, which keeps psql's formatting work small.
    auto psql = [&](const std::vector<std::string>& texts) {
        const fs::path file = home / fmt::format("q{}.sql", file_no++);
        std::ofstream out(file);
        // The semicolon is added here, so the texts come without one.
        for (const auto& t : texts) out << t << ";\n";
        return std::vector<std::string>{bin + "/psql", "-X", "-q", "-A", "-t", "-h", host, "-p", port, "-U", user,
                                        "-d", kDb, "-f", file.string()};
    };
    // extra is a copy, so adding the profile doesn't change the caller's object.
    auto ours = [&](const std::string& command, Json extra) {
        extra["connection"] = profile;
        return std::vector<std::string>{call, command, extra.dump()};
    };

    namespace md = tazlo::connection::metadata;
    namespace oc = tazlo::connection::commands;
    // These options have to match the JSON options of the first two cases below; if only one side
    // changes, the command and psql no longer do the same work.
    md::MetadataOptions core, rest;
    core.stage = "core";
    rest.stage = "rest";
    rest.comments = true;
    std::vector<std::string> all_groups, schema_groups;
    // Fills two lists in one pass: each group for the whole database, and the per-schema groups
    // once more for kOwner. Only the second kind has a parameter to fill in.
    for (const auto& def : oc::group_definitions()) {
        all_groups.push_back(oc::group_sql(def, oc::SchemaChoice{}, false));
        if (def.per_schema)
            schema_groups.push_back(replace_param(oc::group_sql(def, oc::SchemaChoice{kOwner}, false),
                                                  fmt::format("'{}'", kOwner)));
    }
    struct Case {
        const char* label;
        std::vector<std::string> ours;
        std::vector<std::string> theirs;
    };
    // Each case pairs a command with the SQL that psql runs for it. Building the list writes the
    // SQL files, so that is done before any timing.
    const std::vector<Case> cases = {
        {"load_completion_metadata core", ours("load_completion_metadata", {{"options", {{"stage", "core"}}}}),
         psql(md::snapshot_sql(core))},
        {"load_completion_metadata rest",
         ours("load_completion_metadata", {{"options", {{"stage", "rest"}, {"comments", true}}}}),
         psql(md::snapshot_sql(rest))},
        {"load_foreign_columns", ours("load_foreign_columns", {{"maxColumns", kMaxColumns}}),
         psql(md::foreign_columns_sql(kMaxColumns))},
        {"get_object_explorer", ours("get_object_explorer", Json::object()), psql(all_groups)},
        {"get_schema_object_explorer", ours("get_schema_object_explorer", {{"owner", kOwner}}), psql(schema_groups)},
    };

    fmt::print("catalogue: 10,000 tables, 100,000 columns, 2,000 functions, 200 schemas ({} in public)\n",
               "5,000 tables, 1,000 functions");
    fmt::print("median of {} runs, taken in turns; each a whole process (start, connect, queries, output)\n\n", runs);
    fmt::print("  {:32} {:>10} {:>10} {:>7} {:>12} {:>12}\n", "command", "core ms", "psql ms", "ratio", "core RSS MB",
               "psql RSS MB");
    for (const auto& c : cases) {
        // The first result is ours and the second psql's, in the order of the arguments. The
        // printed ratio is ours over psql's, so 150 ms against 120 ms reads 1.25x.
        auto [a, b] = side_by_side(c.ours, kAnswer, c.theirs, kExit, runs);
        fmt::print("  {:32} {:10.1f} {:10.1f} {:6.2f}x {:12.1f} {:12.1f}\n", c.label, a.ms, b.ms, a.ms / b.ms,
                   a.rss_kb / 1024.0, b.rss_kb / 1024.0);
    }
    fmt::print("  (target: ratio at most 1.5)\n\n");

    // Sizes of the answers as the interface receives them (compact JSON).
    auto size_of = [&](const std::string& command, Json extra) -> std::size_t {
        // The commands are called inside this process here, since only the length of the answer
        // matters and not the time.
        extra["connection"] = profile;
        auto r = tazlo::app::dispatcher().call(command, extra);
        // A failed call has no size to report, and a partial table would mislead, so the whole run
        // stops.
        if (!r) {
            fmt::print(stderr, "{} failed: {}\n", command, r.message());
            std::exit(1);
        }
        // dump() without an indent gives compact JSON; its length is in bytes.
        return r->dump().size();
    };
    const std::size_t core_bytes = size_of("load_completion_metadata", {{"options", {{"stage", "core"}}}});
    const std::size_t rest_bytes =
        size_of("load_completion_metadata", {{"options", {{"stage", "rest"}, {"comments", true}}}});
    const std::size_t foreign_bytes = size_of("load_foreign_columns", {{"maxColumns", kMaxColumns}});
    const std::size_t groups_bytes = size_of("get_object_explorer", Json::object());
    // Held as a double so that the percentages keep their fractions: 16 MiB of 64 MiB prints as
    // 25.00%.
    const double limit = static_cast<double>(tazlo::connection::metadata_cache::kMaxContentBytes);
    // Only the three completion answers make up the disk copy. The Object Browser groups are
    // listed for comparison and stay out of the sum.
    const std::size_t copy = core_bytes + rest_bytes + foreign_bytes;
    fmt::print("answer sizes (compact JSON)            bytes   of 64 MiB\n");
    fmt::print("  snapshot, core stage          {:12} {:8.2f}%\n", core_bytes, 100.0 * core_bytes / limit);
    fmt::print("  snapshot, rest stage          {:12} {:8.2f}%\n", rest_bytes, 100.0 * rest_bytes / limit);
    fmt::print("  other schemas' columns        {:12} {:8.2f}%\n", foreign_bytes, 100.0 * foreign_bytes / limit);
    fmt::print("  Object Browser groups         {:12} {:8.2f}%\n", groups_bytes, 100.0 * groups_bytes / limit);
    fmt::print("  disk copy (the three above)   {:12} {:8.2f}%\n", copy, 100.0 * copy / limit);
    // The copy grows with the tables (10 columns, a key and an index each).
    const double per_table = static_cast<double>(copy) / 10000.0;
    // An estimate that assumes steady growth. A copy of 20,000,000 bytes is 2,000 bytes per table
    // over 10,000 tables, and 67,108,864 / 2,000 gives about 33,554 tables. The divisor has to
    // follow the number of tables generated.
    fmt::print("  {:.0f} bytes per table: the copy would pass 64 MiB at about {:.0f} tables\n", per_table,
               limit / per_table);

    // A write and a read of a copy of that size.
    const std::string content(copy, 'x');
    // The content is a run of one letter, as only its length matters here. The write comes first
    // because the read fetches the copy stored under the same name.
    auto t0 = Clock::now();
    auto w = tazlo::connection::metadata_cache::write("bench", content);
    auto t1 = Clock::now();
    auto rd = tazlo::connection::metadata_cache::read("bench");
    auto t2 = Clock::now();
    // A read can succeed and still hold no copy, so the value is tested as well, and only after
    // ok() has shown that there is one to look at.
    if (!w.ok() || !rd.ok() || !*rd) return 1;
    fmt::print("  cache write {:.1f} ms, read {:.1f} ms for {} bytes\n",
               std::chrono::duration<double, std::milli>(t1 - t0).count(),
               std::chrono::duration<double, std::milli>(t2 - t1).count(), copy);
    // Removed last, since the SQL files and the data directory lie inside it.
    fs::remove_all(home);
    return 0;
}
