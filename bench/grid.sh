#!/usr/bin/env bash
# Result grid benchmarks in the real window against psql, in one run. Needs the
# fixture servers: scripts/with-fixtures bench/grid.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TAZLO_BUILD:-$ROOT/build}"
ninja -C "$BUILD" tazlo-community >/dev/null
TAZLO_BUILD="$BUILD" python3 "$ROOT/bench/grid_bench.py" "$@"
