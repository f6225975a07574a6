#!/usr/bin/env bash
# Runs the interface's formatter and lexer benchmark and pg_format on the same 1 MB script,
# in one run, and prints the time ratio (formatSql / pg_format; at most 1 is the target).
#   bench/sql_format_bench.sh [folder of .sql files]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-/usr/share/postgresql/15/extension}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
command -v pg_format >/dev/null || { echo "pg_format is missing (Debian package pgformatter)" >&2; exit 1; }
(cd "$ROOT/ui" && npx rolldown "$ROOT/bench/sql_format_bench.ts" --platform node --format esm --file "$tmp/bench.mjs" >/dev/null)
ours="$(node "$tmp/bench.mjs" "$dir" "$tmp/input.sql")"
start=$(date +%s.%N)
pg_format "$tmp/input.sql" >"$tmp/pg_format.out"
end=$(date +%s.%N)
peer=$(echo "$end - $start" | bc -l)
node -e '
const ours = JSON.parse(process.argv[1]);
const peer = Number(process.argv[2]);
console.log(JSON.stringify({ ...ours, pgFormatSeconds: +peer.toFixed(3), ratioToPgFormat: +(ours.formatSeconds / peer).toFixed(3) }, null, 2));
' "$ours" "$peer"
