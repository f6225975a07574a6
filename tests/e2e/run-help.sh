#!/usr/bin/env bash
# End-to-end tests of the Help menu's dialogs (needs $DISPLAY and a built
# executable; scripts/test and scripts/with-fixtures provide both).
set -euo pipefail
cd "$(dirname "$0")"
python3 help_test.py
python3 preferences_dialog_test.py
