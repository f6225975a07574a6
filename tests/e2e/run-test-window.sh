#!/usr/bin/env bash
# End-to-end tests of the Test Window: run, debug, profile and test files
# (needs $DISPLAY, xdotool, the fixture cluster with the debugger library and
# keyring, and a built executable; scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 test_window_test.py
