#!/usr/bin/env bash
# Started by WebKitWebDriver in place of the executable: runs it with the
# arguments the session gives, records its process id and its exit status
# for the test.
"$TAZLO_E2E_BINARY" "$@" <&0 &
pid=$!
[[ -n ${TAZLO_E2E_PID:-} ]] && echo "$pid" > "$TAZLO_E2E_PID"
# The driver ends this script, not the program, when it gives up on it.
trap 'kill -TERM "$pid" 2>/dev/null' TERM HUP
while :; do
  wait "$pid"
  rc=$?
  kill -0 "$pid" 2>/dev/null || break
done
[[ -n ${TAZLO_E2E_STATUS:-} ]] && echo "$rc" > "$TAZLO_E2E_STATUS"
exit $rc
