#!/usr/bin/env bash
# ER diagram layout figures in one run: dagre alone on 100, 500 and 1,000
# tables with about 1.5 foreign keys each, beside Graphviz dot -Grankdir=LR on
# the same graphs (peer); then, under scripts/with-fixtures with a built
# executable, "Add" to boxes painted in the real window and frame times while
# panning (bench/design_paint_bench.py).
#   scripts/with-fixtures bench/design_bench.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$ROOT/ui" && npx rolldown "$ROOT/bench/design_layout_bench.ts" --platform node --format esm --file "$tmp/layout.mjs" >/dev/null)
dagre="$(node "$tmp/layout.mjs" "$tmp")"
dot_ms() {
  local s e
  s=$(date +%s.%N); dot -Grankdir=LR -Tplain "$tmp/erd-$1.dot" >/dev/null; e=$(date +%s.%N)
  echo "($e - $s) * 1000" | bc -l
}
peer=""
if command -v dot >/dev/null; then
  peer="{\"dot100Ms\": $(dot_ms 100), \"dot500Ms\": $(dot_ms 500), \"dot1000Ms\": $(dot_ms 1000)}"
fi
paint="{}"
if [[ -n "${DISPLAY:-}" && -n "${TAZLO_TEST_PG_PORT:-}" ]]; then
  paint="$(cd "$ROOT/tests/e2e" && python3 "$ROOT/bench/design_paint_bench.py")"
fi
node -e '
const d = JSON.parse(process.argv[1]);
const p = process.argv[2] ? JSON.parse(process.argv[2]) : null;
const w = JSON.parse(process.argv[3]);
const r = { ...d, ...(p ? Object.fromEntries(Object.entries(p).map(([k, v]) => [k, +Number(v).toFixed(1)])) : {}), window: w };
if (p) for (const n of [100, 500, 1000]) r[`dagreToDot${n}`] = +(d[`dagre${n}Ms`] / p[`dot${n}Ms`]).toFixed(2);
console.log(JSON.stringify(r, null, 2));
' "$dagre" "$peer" "$paint"
