#!/usr/bin/env bash
# End-to-end: model download and inline suggestions (needs $DISPLAY, the
# fixture cluster and keyring, and the test build whose model hub is the
# stand-in hub on $AI_HUB_PORT; scripts/test provides all).
set -euo pipefail
cd "$(dirname "$0")"
ROOT="$(cd ../.. && pwd)"
export AI_HUB_PORT="${AI_HUB_PORT:-$((20000 + $(printf %s "$ROOT" | cksum | cut -d' ' -f1) % 20000))}"
exec python3 ai_models_test.py
