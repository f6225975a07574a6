#!/usr/bin/env bash
# The SQL history's record and text query over 5,000 and 50,000 entries;
# prints both times and how they grow (tenfold entries: linear growth is 10).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$ROOT/ui" && npx rolldown "$ROOT/bench/sql_history_bench.ts" --platform node --format esm --file "$tmp/bench.mjs" >/dev/null)
node "$tmp/bench.mjs"
