#!/usr/bin/env bash
# End-to-end tests of charts, the geometry map and the data profile (needs
# $DISPLAY, the fixture cluster and keyring, and a built executable).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 charts_test.py
