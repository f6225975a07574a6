#!/usr/bin/env bash
# Notifications: the window and the core's listener against a libpq LISTEN
# loop, in one run. Needs the fixture servers: scripts/with-fixtures bench/notifications.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TAZLO_BUILD:-$ROOT/build}"
ninja -C "$BUILD" tazlo-community notify_bench >/dev/null
TAZLO_BUILD="$BUILD" python3 "$ROOT/bench/notifications_bench.py" "$@"
