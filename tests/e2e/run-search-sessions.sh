#!/usr/bin/env bash
# End-to-end tests of Advanced Search and the Session Manager (needs
# $DISPLAY, the fixture cluster and a built executable; scripts/test
# provides them).
set -euo pipefail
cd "$(dirname "$0")"
python3 search_corpus_test.py
exec python3 search_sessions_test.py
