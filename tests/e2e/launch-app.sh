#!/usr/bin/env bash
# Started by WebKitWebDriver in place of the executable: runs it with the
# arguments the session gives and records its exit status for the test.
"$TAZLO_E2E_BINARY" "$@"
rc=$?
[[ -n ${TAZLO_E2E_STATUS:-} ]] && echo "$rc" > "$TAZLO_E2E_STATUS"
exit $rc
