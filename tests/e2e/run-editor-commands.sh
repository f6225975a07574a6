#!/usr/bin/env bash
# End-to-end tests of the SQL window's structure keys, zoom, notes, duplicate,
# read-only file, print and Compare Files (needs $DISPLAY, the fixture cluster
# and keyring, and a built executable).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 editor_commands_test.py
