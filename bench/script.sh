#!/usr/bin/env bash
# Run as Script benchmarks in the real window against psql, in one run, and the
# script parser on large texts. Needs the fixture servers:
#   scripts/with-fixtures bench/script.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TAZLO_BUILD:-$ROOT/build}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
ninja -C "$BUILD" tazlo-community >/dev/null
(cd "$ROOT/ui" && npx rolldown "$ROOT/bench/script_parse_bench.ts" --platform node --format esm --file "$tmp/parse.mjs" >/dev/null)
echo "== script parser"
node "$tmp/parse.mjs"
echo "== Run as Script against psql"
TAZLO_BUILD="$BUILD" python3 "$ROOT/bench/script_bench.py"
