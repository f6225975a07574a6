#!/usr/bin/env bash
# End-to-end: the start-up window, Connection Manager and main window as a new
# user meets them (needs $DISPLAY, the fixture cluster and keyring, and a built
# executable; scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 new_user_test.py
