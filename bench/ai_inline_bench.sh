#!/usr/bin/env bash
# Work per inline-suggestion request (cut, table definitions, column guard)
# over 1,000 and 10,000 tables and 10,000 and 100,000 lines of text.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$ROOT/ui" && npx rolldown "$ROOT/bench/ai_inline_bench.ts" --platform node --format esm --file "$tmp/bench.mjs" >/dev/null)
node "$tmp/bench.mjs"
