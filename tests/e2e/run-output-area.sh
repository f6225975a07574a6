#!/usr/bin/env bash
# End-to-end tests of the Notifications window, the plan views, result
# comparison and the SQL window's output area (needs $DISPLAY, the fixture
# cluster and keyring, and a built executable; scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 output_area_test.py
