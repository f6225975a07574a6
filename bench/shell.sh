#!/usr/bin/env bash
# Benchmarks of the desktop shell against a bare GTK + WebKitGTK window, in
# one run: start-up to the first painted frame, command round trips,
# channel throughput and large answers. Run by hand: bench/shell.sh (starts its own Xvfb when
# $DISPLAY is unset).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TAZLO_BUILD:-$ROOT/build}"
ninja -C "$BUILD" tazlo-community tazlo-bench-shell tazlo-bench-bare >/dev/null
if [[ -z ${DISPLAY:-} ]]; then
  dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
  for _ in $(seq 50); do [[ -s $dir/display ]] && break; sleep 0.1; done
  export DISPLAY=":$(tr -d '\n' < "$dir/display")"
fi
python3 "$ROOT/bench/shell_bench.py" "$BUILD"
