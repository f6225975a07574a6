#!/usr/bin/env bash
# The executable's command-line modes end before any window exists, and a
# fatal error at start-up leaves exactly one crash-log entry.
set -u
app="$1"
failures=0
fail() { printf 'FAIL %s\n' "$*"; failures=$((failures + 1)); }
run() {  # expected status, expected stderr text, args...
  local want=$1 text=$2; shift 2
  local home err status
  home=$(mktemp -d)
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" timeout 30 "$app" "$@" 2>&1 >/dev/null)
  status=$?
  [[ $status == "$want" ]] || fail "$* exited $status, not $want: $err"
  grep -qF -- "$text" <<<"$err" || fail "$*: stderr lacks '$text': $err"
  local entries=0
  [[ -f $home/data/tazlo-community/crash.log ]] && entries=$(grep -c '] panicked at ' "$home/data/tazlo-community/crash.log")
  echo "$entries" > "$home/entries"
  LAST_HOME=$home
}
run 2 "Usage: tazlo-community --mcp <connection id or name>" --mcp
run 2 "Usage: tazlo-community --run-task <task id or name>" --run-task
run 0 "" --list-tasks
run 1 "There is no task nightly." --run-task nightly
# No display: the window mode fails as a fatal error, recorded once, in a log
# folder that had to be created.
run 101 "panicked at" 
[[ $(cat "$LAST_HOME/entries") == 1 ]] || fail "crash.log holds $(cat "$LAST_HOME/entries") entries, not 1"
[[ $(stat -c %a "$LAST_HOME/data/tazlo-community") == 700 ]] || fail "log folder is not private"
exit $((failures > 0))
