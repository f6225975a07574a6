#!/usr/bin/env bash
# End-to-end tests of completion in the SQL window (needs $DISPLAY, the
# fixture cluster and keyring, and a built executable; scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 completion_test.py
