#!/usr/bin/env bash
# A 200,000-row report, timed per phase in one run: the core's fetch
# (tazlo-call fetch_result_rows, as the report window asks for it) against
# psql's \copy of the same query to CSV, both whole processes with their peak
# memory; then layout (20,000 and 200,000 rows), preview, document and
# workbook in node over the fetched answer.
#   scripts/with-fixtures bench/report.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TAZLO_BUILD:-$ROOT/build}"
ninja -C "$BUILD" tazlo-call >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$ROOT/ui" && npx rolldown "$ROOT/bench/report_layout_bench.ts" --platform node --format esm --file "$tmp/layout.mjs" >/dev/null)
[[ -n ${BENCH_KEEP:-} ]] && trap - EXIT && echo "kept $tmp"
TAZLO_CALL="$BUILD/tazlo-call" BENCH_TMP="$tmp" python3 "$ROOT/bench/report_bench.py"
