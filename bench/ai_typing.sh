#!/usr/bin/env bash
# Scripted typing in bursts against the stand-in engine: /infill requests per
# pause (needs the test build, whose engine folder holds the stand-in).
# Starts its own Xvfb when $DISPLAY is unset.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/bench/own_display.sh"
own_display
python3 "$ROOT/bench/ai_typing_bench.py"
