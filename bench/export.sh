#!/usr/bin/env bash
# CSV export of 1,000,000 rows in the real window against psql's \copy, in one
# run, with the byte comparison. Needs the fixture servers: scripts/with-fixtures bench/export.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TAZLO_BUILD:-$ROOT/build}"
ninja -C "$BUILD" tazlo-community >/dev/null
TAZLO_BUILD="$BUILD" python3 "$ROOT/bench/export_bench.py"
