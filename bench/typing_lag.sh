#!/usr/bin/env bash
# Fast typing into a SQL window of the real executable: how long after the
# last key the editor paints all of the text (starts its own Xvfb when
# $DISPLAY is unset).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/bench/own_display.sh"
own_display
python3 "$ROOT/bench/typing_lag_bench.py" "$@"
