#!/usr/bin/env bash
# CSV import through the wizard in the real window against psql's \copy, in
# one run, with peak memory. Needs the fixture servers: scripts/with-fixtures bench/csv_import.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT/tests/e2e"
exec python3 "$ROOT/bench/csv_import_bench.py" "$@"
