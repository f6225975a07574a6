#!/usr/bin/env bash
# Fast typing into a SQL window of the real executable: how long after the
# last key the editor paints all of the text (starts its own Xvfb when
# $DISPLAY is unset), against a bare web view with a <textarea> and one with
# the code editor alone. MODES=default,lp1,lp2,lp4 compares raster thread counts (lpN: N threads).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/bench/own_display.sh"
own_display
ninja -C "${TAZLO_BUILD:-$ROOT/build}" tazlo-community tazlo-bench-bare >/dev/null
python3 "$ROOT/bench/typing_lag_bench.py" "$@"
