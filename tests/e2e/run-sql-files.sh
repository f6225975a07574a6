#!/usr/bin/env bash
# End-to-end tests of SQL files, history and recovery in the real executable
# (needs $DISPLAY, the fixture cluster and keyring, and a built executable).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 sql_files_test.py
