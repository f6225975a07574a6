#!/usr/bin/env bash
# "Choose what to restore…" on an archive of about 100,000 items in the real
# window, against pg_restore -l alone, in one run. Needs the fixture servers:
# scripts/with-fixtures bench/restore_list.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TAZLO_BUILD:-$ROOT/build}"
ninja -C "$BUILD" tazlo-community >/dev/null
TAZLO_BUILD="$BUILD" python3 "$ROOT/bench/restore_list_bench.py"
