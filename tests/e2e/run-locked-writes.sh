#!/usr/bin/env bash
# End-to-end tests of writes on a locked production connection (needs
# $DISPLAY, the fixture cluster and keyring, xdotool, and a built executable;
# scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 locked_writes_test.py "$@"
