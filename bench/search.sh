#!/usr/bin/env bash
# Advanced Search benchmark in the real window against psql, in one run. Needs
# the fixture servers: scripts/with-fixtures bench/search.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TAZLO_BUILD:-$ROOT/build}"
ninja -C "$BUILD" tazlo-community >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$ROOT/ui" && npx rolldown "$ROOT/bench/search_object_parts.ts" --platform node --format esm --file "$tmp/parts.mjs" >/dev/null)
TAZLO_BUILD="$BUILD" SEARCH_PARTS="$tmp/parts.mjs" python3 "$ROOT/bench/search_bench.py"
