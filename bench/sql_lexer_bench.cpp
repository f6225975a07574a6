// Splitting and classifying a large SQL script: the extension scripts that
// come with the PostgreSQL server, concatenated to 5 MB and to 50 MB.
// Prints medians: MB/s for both sizes, the 50/5 time ratio (10 means linear) and
// the speed relative to a plain byte scan for ';' over the same text.
//   sql_lexer_bench [folder of .sql files] [large size in MB]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/sql/sql.h"

namespace fs = std::filesystem;
using namespace tazlo::db::sql;
using Clock = std::chrono::steady_clock;

namespace {

std::string load_scripts(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".sql") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        all += ss.str();
        all += "\n;\n";
    }
    return all;
}

std::string grow(const std::string& seed, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + seed.size());
    while (out.size() < bytes) out += seed;
    out.resize(bytes);  // may cut a statement short: the lexer takes it as it goes
    return out;
}

struct Tally {
    std::size_t statements = 0, effects[7] = {}, pageable = 0, words = 0;
};

// As the core's statement splitter does: the bytes as they are, spans
// skipped, every other ';' ends a statement, each statement classified.
Tally split_and_classify(const std::string& text) {
    Tally t;
    const std::string_view v(text);
    std::size_t start = 0, i = 0;
    auto piece = [&](std::size_t end) {
        const std::string_view stmt = v.substr(start, end - start);
        if (strip_leading_comments(stmt).empty()) return;
        ++t.statements;
        ++t.effects[static_cast<int>(transaction_effect(stmt))];
        t.pageable += is_pageable_query(stmt);
        t.words += words_outside_literals(stmt).size();
    };
    while (i < v.size()) {
        if (auto end = skip_span(v, i)) {
            i = *end;
        } else if (v[i] == ';') {
            piece(i);
            start = ++i;
        } else {
            ++i;
        }
    }
    piece(v.size());
    return t;
}

std::size_t byte_scan(const std::string& text) {
    std::size_t n = 0;
    for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, ';', text.data() + text.size() - p)));
         ++p)
        ++n;
    return n;
}

// The median of `rounds` runs.
template <class F>
double seconds_of(F&& f, int rounds) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        f();
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? argv[1] : "/usr/share/postgresql/15/extension";
    const std::size_t large_mb = argc > 2 ? std::stoul(argv[2]) : 50;
    const std::string seed = load_scripts(dir);
    if (seed.empty()) {
        fmt::print(stderr, "no .sql files in {}\n", dir.string());
        return 1;
    }
    const std::string small = grow(seed, large_mb * 1024 * 1024 / 10);
    const std::string large = grow(seed, large_mb * 1024 * 1024);
    fmt::print("seed: {} bytes of {} ; small {:.1f} MB, large {:.1f} MB\n", seed.size(), dir.string(),
               small.size() / 1048576.0, large.size() / 1048576.0);

    Tally ts, tl;
    const double s_small = seconds_of([&] { ts = split_and_classify(small); }, 5);
    const double s_large = seconds_of([&] { tl = split_and_classify(large); }, 3);
    std::size_t sink = 0;
    const double s_scan = seconds_of([&] { sink += byte_scan(large); }, 3);

    const double mb_small = small.size() / 1048576.0, mb_large = large.size() / 1048576.0;
    fmt::print("statements: {} (small), {} (large); pageable {}; words {}\n", ts.statements, tl.statements,
               tl.pageable, tl.words);
    fmt::print("effects (large): Begin {} End {} EndAndChain {} Savepoint {} Outside {} ReadOnly {} Other {}\n",
               tl.effects[0], tl.effects[1], tl.effects[2], tl.effects[3], tl.effects[4], tl.effects[5],
               tl.effects[6]);
    fmt::print("split+classify small: {:.3f} s, {:.1f} MB/s\n", s_small, mb_small / s_small);
    fmt::print("split+classify large: {:.3f} s, {:.1f} MB/s\n", s_large, mb_large / s_large);
    fmt::print("growth: size x{:.2f}, time x{:.2f} (linear: the two agree)\n", mb_large / mb_small,
               s_large / s_small);
    fmt::print("byte scan for ';' (peer): {:.1f} MB/s; lexer at 1/{:.1f} of it ({} semicolons)\n",
               mb_large / s_scan, s_large / s_scan, sink / 3);
    const double growth = (s_large / s_small) / (mb_large / mb_small);
    return growth < 1.5 ? 0 : 2;
}
