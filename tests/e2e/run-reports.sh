#!/usr/bin/env bash
# End-to-end tests of reports (needs $DISPLAY, the fixture cluster and
# keyring, and a built executable; scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 reports_test.py "$@"
