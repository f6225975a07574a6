#!/usr/bin/env bash
# End-to-end tests of Tools › Schema Compare (needs $DISPLAY and a built
# executable; scripts/test and scripts/with-fixtures provide both).
set -euo pipefail
cd "$(dirname "$0")"
python3 schema_compare_test.py
