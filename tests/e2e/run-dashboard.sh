#!/usr/bin/env bash
# End-to-end tests of dashboards and the Metric Library (needs $DISPLAY, the
# fixture cluster and keyring, and a built executable; scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 dashboard_test.py "$@"
