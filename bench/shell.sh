#!/usr/bin/env bash
# Benchmarks of the desktop shell against a bare GTK + WebKitGTK window, in
# one run: start-up to the first painted frame, command round trips,
# channel throughput and large answers. Run by hand: bench/shell.sh (starts its own Xvfb when
# $DISPLAY is unset); bench/shell.sh startup times only the start-up.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TAZLO_BUILD:-$ROOT/build}"
ninja -C "$BUILD" tazlo-community tazlo-bench-shell tazlo-bench-bare >/dev/null
. "$ROOT/bench/own_display.sh"
own_display 1920x1080
python3 "$ROOT/bench/shell_bench.py" "$BUILD" "$@"
