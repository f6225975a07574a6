// The desktop shell with benchmark commands in place of the application's:
// a page of its own times sync and async round trips and a channel stream,
// then prints its figures as one JSON line.
#include <brotli/encode.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "app_context/context.h"
#include "shell/shell.h"

using tazlo::Json;
using tazlo::Result;
namespace lib = tazlo::lib;

namespace {

// The page side of the bridge both pages share: answers, channels, calls.
const std::string kPageHead = R"(<!doctype html><meta charset=utf-8><body><script>
const pending = new Map(); const chans = new Map(); let next = 1;
window.__tazlo = {
  resolve(id, ok, v) { const p = pending.get(id); pending.delete(id); ok ? p[0](v) : p[1](v); },
  channel(id, recs) { const h = chans.get(id); if (h) for (const r of recs) h(r); },
  event() {},
};
function invoke(cmd, args) {
  const id = next++;
  return new Promise((res, rej) => { pending.set(id, [res, rej]);
    window.webkit.messageHandlers.tazlo.postMessage(JSON.stringify({id, cmd, args})); });
}
)";

// The first 200 calls of each kind are warm-up and not timed. Each call is awaited before the
// next, so the figures are whole round trips and not throughput. The stream's handler must be in
// chans before bench_stream is called, since the page drops records for an unknown channel id. A
// record counts as in order when its n equals the number received so far, so one lost record also
// turns inOrder false as soon as the next one arrives.
const std::string kPage = kPageHead + R"((async () => {
  const N = 2000;
  for (let i = 0; i < 200; i++) await invoke('bench_echo_sync', {i});
  for (let i = 0; i < 200; i++) await invoke('bench_echo_async', {i});
  let t = performance.now();
  for (let i = 0; i < N; i++) await invoke('bench_echo_sync', {i, text: 'hello'});
  const sync = (performance.now() - t) / N;
  t = performance.now();
  for (let i = 0; i < N; i++) await invoke('bench_echo_async', {i, text: 'hello'});
  const asyncMs = (performance.now() - t) / N;
  const M = 200000; let got = 0, inOrder = true; const cid = next++;
  chans.set(cid, (r) => { if (r.n !== got) inOrder = false; got++; });
  t = performance.now();
  await invoke('bench_stream', {count: M, events: {$channel: cid}});
  const seconds = (performance.now() - t) / 1000;
  await invoke('bench_result', {syncMs: sync, asyncMs, records: got, inOrder, recordsPerSecond: got / seconds});
})();
</script>)";

// Large answers: a page of grid rows as one answer, and the same rows as a
// stream of 1,000-row records; the peer is the page's own JSON.parse of the
// text of the same value.
const std::string kLargePage = kPageHead + R"(const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
(async () => {
  const R = 100000, runs = 5;
  await invoke('bench_large', {rows: 1000});
  const answer = [], parse = [], stream = [];
  let bytes = 0, ok = true;
  for (let k = 0; k < runs; k++) {
    let t = performance.now();
    const v = await invoke('bench_large', {rows: R});
    answer.push(performance.now() - t);
    ok = ok && v.rows.length === R && v.rows[R - 1][0] === String(R - 1);
    const text = JSON.stringify(v);
    bytes = text.length;
    t = performance.now();
    JSON.parse(text);
    parse.push(performance.now() - t);
    let got = 0; const cid = next++;
    chans.set(cid, (r) => { got += r.page.rows.length; });
    t = performance.now();
    await invoke('bench_large_stream', {rows: R, batch: 1000, events: {$channel: cid}});
    stream.push(performance.now() - t);
    chans.delete(cid);
    ok = ok && got === R;
  }
  await invoke('bench_result', {rows: R, bytes, answerMs: median(answer), parseMs: median(parse),
    streamMs: median(stream), ok});
})();
</script>)";

// The buffer starts at the largest size Brotli may need. n goes in as the room available and comes
// back as the bytes written, which is what the vector is cut to.
std::vector<std::uint8_t> compress(std::string_view s) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 64);
    std::size_t n = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                          reinterpret_cast<const std::uint8_t*>(s.data()), &n, out.data());
    out.resize(n);
    return out;
}

// Registered under both a sync and an async name, so the two figures of the page differ by the way
// of dispatch and not by the work done.
Result<Json> echo(const lib::Args& a) { return a.raw(); }

// The answer goes back only after the last send, and the page stops its clock on that answer. n
// has to start at 0 and rise by one, because the page compares it with its own count.
Result<Json> stream(const lib::Args& a) {
    TAZLO_TRY(auto count, a.required<std::uint64_t>("count"));
    TAZLO_TRY(auto events, a.channel("events"));
    for (std::uint64_t i = 0; i < count; ++i) events.send(Json{{"n", i}, {"kind", "row"}});
    return Json(count);
}

// A grid page as the core builds it: eight text columns and the per-row lists.
Json grid_page(std::uint64_t from, std::uint64_t count) {
    Json rows = Json::array(), empty = Json::array();
    for (std::uint64_t i = from; i < from + count; ++i) {
        Json row = Json::array();
        // Every cell is text, numbers and booleans too; the page's check compares the first cell
        // of the last row with String(R - 1). Row 99999 starts "99999", "299997", "89", "1498.5",
        // "n99999".
        row.push_back(std::to_string(i));
        row.push_back(std::to_string(i * 3));
        row.push_back(std::to_string(i % 97));
        row.push_back(fmt::format("{:.1f}", (i % 1000) * 1.5));
        row.push_back("n" + std::to_string(i));
        // Runs from 10 to 28, so the day has two digits without padding and is valid in March.
        row.push_back("2026-03-" + std::to_string(10 + i % 19));
        row.push_back(i % 2 ? "false" : "true");
        // The remainder keeps the low 32 bits, so the text is eight hex digits wide: row 0 gives
        // 00000000 and row 1 gives 9e3779b1.
        row.push_back(fmt::format("{:08x}", i * 2654435761u % 4294967296u));
        rows.push_back(std::move(row));
    }
    Json page = Json::object();
    page["kind"] = "query";
    page["columns"] = {"id", "a", "b", "c", "d", "e", "f", "h"};
    page["nulls"] = Json::array();
    page["partial"] = Json::array();
    page["iso"] = Json::array();
    // Each of the three lists gets one entry per row, even though all are empty, so their length
    // matches rows and their share of the JSON grows with the page.
    for (std::uint64_t i = 0; i < count; ++i) {
        page["nulls"].push_back(empty);
        page["partial"].push_back(empty);
        page["iso"].push_back(empty);
    }
    page["rows"] = std::move(rows);
    page["message"] = "Rows fetched.";
    page["offset"] = from;
    page["hasNextPage"] = false;
    return page;
}

// One answer holds all the rows. The page first asks for 1,000 as a warm-up, then times 100,000.
Result<Json> large(const lib::Args& a) {
    TAZLO_TRY(auto rows, a.required<std::uint64_t>("rows"));
    return grid_page(0, rows);
}

// Sends the rows of large cut into pages, each with its own column names and per-row lists. batch
// must be above zero, or the loop would not advance. The last page is cut to what is left: 2,500
// rows in batches of 1,000 go out as 1,000, 1,000 and 500.
Result<Json> large_stream(const lib::Args& a) {
    TAZLO_TRY(auto rows, a.required<std::uint64_t>("rows"));
    TAZLO_TRY(auto batch, a.required<std::uint64_t>("batch"));
    TAZLO_TRY(auto events, a.channel("events"));
    for (std::uint64_t at = 0; at < rows; at += batch) {
        Json record = Json::object();
        record["kind"] = "rows";
        record["page"] = grid_page(at, std::min(batch, rows - at));
        events.send(record);
    }
    return Json(rows);
}

// The normal end of the benchmark: the page calls it last and gets no answer. _Exit runs no
// destructors and need not flush stdio, so the explicit flush is what gets the line out when
// stdout is a pipe.
Result<Json> result(const lib::Args& a) {
    std::printf("%s\n", a.raw().dump().c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // Only the exact word large picks the second page; with anything else the round-trip page
    // runs.
    const bool large_answers = argc > 1 && std::string_view(argv[1]) == "large";
    static const std::vector<std::uint8_t> page = compress(large_answers ? kLargePage : kPage);
    tazlo::app_context::AssetTable assets({{"/index.html", page}}, {});
    auto ctx = tazlo::app_context::run_inner(std::move(assets));
    ctx.config.windows[0].visible = true;

    // The options below hold only a pointer to the dispatcher, so it must outlive the run; static
    // keeps it until the process ends.
    static lib::Dispatcher d;
    (void)d.add({"bench_echo_sync", lib::Mode::Sync, echo});
    (void)d.add({"bench_echo_async", lib::Mode::Async, echo});
    (void)d.add({"bench_stream", lib::Mode::Async, stream});
    (void)d.add({"bench_large", lib::Mode::Async, large});
    (void)d.add({"bench_large_stream", lib::Mode::Async, large_stream});
    (void)d.add({"bench_result", lib::Mode::Sync, result});
    tazlo::shell::Options options;
    options.dispatcher = &d;
    // Returns only if the shell stops before the page has reported, since bench_result ends the
    // process itself.
    auto status = tazlo::shell::run(std::move(ctx), std::move(options));
    if (!status) {
        std::fprintf(stderr, "%s\n", status.message().c_str());
        return 1;
    }
    return *status;
}
