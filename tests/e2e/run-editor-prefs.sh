#!/usr/bin/env bash
# End-to-end tests of the editor's preferences and its idle cost (needs
# $DISPLAY and a built executable; scripts/test and scripts/with-fixtures
# provide both).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 editor_prefs_test.py
