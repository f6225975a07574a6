#!/usr/bin/env bash
# End-to-end tests of the Program Unit window and the debugger (needs
# $DISPLAY, the fixture cluster with the debugger library and keyring, and a
# built executable; scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 program_unit_test.py
