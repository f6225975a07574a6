#!/usr/bin/env bash
# End-to-end tests of the Home page's recent and pinned files (needs $DISPLAY,
# the fixture cluster and keyring, and a built executable).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 home_files_test.py
