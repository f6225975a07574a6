#!/usr/bin/env bash
# End-to-end test of a table's Columns tab and Change Column Order (needs
# $DISPLAY, the fixture cluster and keyring, and a built executable; scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 columns_test.py
