#!/usr/bin/env bash
# Runs a command on a virtual display of its own, so that end-to-end suites
# running at once never get each other's pointer, keys or windows.
#   own-display.sh bash tests/e2e/run-reports.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/lib/fixtures.sh"
# Not fixtures_init: the suite keeps the shared servers' TAZLO_TEST_TMP.
FIXTURE_ROOT=$(mktemp -d /tmp/tazlo-display.XXXXXX)
trap stop_fixtures EXIT
start_xvfb 2>/dev/null
set +e
"$@"
rc=$?
exit $rc
