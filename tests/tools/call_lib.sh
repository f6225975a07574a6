# Shared by the tazlo-call tests: a throwaway HOME, `fail` and `check`, and
# `fixture_connection` (a profile of the fixture cluster as JSON).
# Sourced with the tool's path in $tool.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data"
failures=0
fail() { printf 'FAIL %s\n' "$*"; failures=$((failures + 1)); }
check() {  # name, expected status, expected text (grep -F), command, args
  local name=$1 want_status=$2 want_text=$3; shift 3
  local out status
  out=$("$tool" "$@" 2>&1); status=$?
  if [[ $status != "$want_status" ]] || ! grep -qF -- "$want_text" <<<"$out"; then
    fail "$name: status $status, output:"; printf '%s\n' "$out" | head -20
  fi
}
fixture_connection() {
  python3 -c 'import json, os; print(json.dumps({"id": "call-" + str(os.getpid()), "name": "c", "type": "Basic",
  "hostname": os.environ["TAZLO_TEST_PG_HOST"], "port": os.environ["TAZLO_TEST_PG_PORT"], "username": "postgres",
  "password": os.environ["TAZLO_TEST_PG_PASSWORD"], "database": "postgres"}))'
}
