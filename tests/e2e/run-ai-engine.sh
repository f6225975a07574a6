#!/usr/bin/env bash
# End-to-end: the AI engines end with the program (needs $DISPLAY, a built
# executable whose engine folder holds the stand-in; scripts/test provides all).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 ai_engine_test.py
