#!/usr/bin/env bash
# End-to-end tests of the Export/Import Tables window (needs $DISPLAY, the
# fixture cluster and keyring, xdotool, and a built executable; scripts/test
# provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 transfer_test.py "$@"
