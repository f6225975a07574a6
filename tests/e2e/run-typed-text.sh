#!/usr/bin/env bash
# End-to-end tests of commands that take the SQL window's text right after
# fast typing (needs $DISPLAY, xdotool, the fixture cluster and keyring, and
# a built executable; scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 typed_text_test.py "$@"
