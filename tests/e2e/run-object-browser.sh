#!/usr/bin/env bash
# End-to-end tests of the Object Browser tree and the editor's object actions (needs
# $DISPLAY, the fixture cluster and keyring, and a built executable; scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 object_browser_test.py
