#!/usr/bin/env bash
# End-to-end tests of Go to Implementation, Test Member and F9 in a Program
# Unit window (needs $DISPLAY, the fixture cluster and keyring, and a built executable).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 program_unit_commands_test.py
