#!/usr/bin/env bash
# Fast typing into a SQL window of the real executable: how long after the
# last key the editor paints all of the text (starts its own Xvfb when
# $DISPLAY is unset).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
if [[ -z ${DISPLAY:-} ]]; then
  dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
  for _ in $(seq 50); do [[ -s $dir/display ]] && break; sleep 0.1; done
  export DISPLAY=":$(tr -d '\n' < "$dir/display")"
fi
python3 "$ROOT/bench/typing_lag_bench.py" "$@"
