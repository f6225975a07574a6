#!/usr/bin/env bash
# End-to-end: Optimize with AI and the MCP server dialog on the real
# executable (needs $DISPLAY, the fixture cluster and keyring, and the
# stand-in engine in the build's engine folder; scripts/test provides all).
set -euo pipefail
cd "$(dirname "$0")"
ROOT="$(cd ../.. && pwd)"
BUILD="${TAZLO_BUILD:-$ROOT/build}"
install -D -m 755 "$ROOT/tests/ai/engine_standin.py" "$BUILD/ai-engine/llama-server"
exec python3 ai_optimize_test.py
