// The desktop shell with benchmark commands in place of the application's:
// a page of its own times sync and async round trips and a channel stream,
// then prints its figures as one JSON line.
#include <brotli/encode.h>

#include <cstdio>
#include <cstdlib>

#include "app_context/context.h"
#include "shell/shell.h"

using tazlo::Json;
using tazlo::Result;
namespace lib = tazlo::lib;

namespace {

const char* kPage = R"(<!doctype html><meta charset=utf-8><body><script>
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
(async () => {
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

std::vector<std::uint8_t> compress(std::string_view s) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 64);
    std::size_t n = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                          reinterpret_cast<const std::uint8_t*>(s.data()), &n, out.data());
    out.resize(n);
    return out;
}

Result<Json> echo(const lib::Args& a) { return a.raw(); }

Result<Json> stream(const lib::Args& a) {
    TAZLO_TRY(auto count, a.required<std::uint64_t>("count"));
    TAZLO_TRY(auto events, a.channel("events"));
    for (std::uint64_t i = 0; i < count; ++i) events.send(Json{{"n", i}, {"kind", "row"}});
    return Json(count);
}

Result<Json> result(const lib::Args& a) {
    std::printf("%s\n", a.raw().dump().c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main() {
    static const std::vector<std::uint8_t> page = compress(kPage);
    tazlo::app_context::AssetTable assets({{"/index.html", page}}, {});
    auto ctx = tazlo::app_context::run_inner(std::move(assets));
    ctx.config.windows[0].visible = true;

    static lib::Dispatcher d;
    d.add({"bench_echo_sync", lib::Mode::Sync, echo});
    d.add({"bench_echo_async", lib::Mode::Async, echo});
    d.add({"bench_stream", lib::Mode::Async, stream});
    d.add({"bench_result", lib::Mode::Sync, result});
    tazlo::shell::Options options;
    options.dispatcher = &d;
    auto status = tazlo::shell::run(std::move(ctx), std::move(options));
    if (!status) {
        std::fprintf(stderr, "%s\n", status.message().c_str());
        return 1;
    }
    return *status;
}
