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
  LAST_ERR=$err
}
run 2 "Usage: tazlo-community --mcp <connection id or name>" --mcp
run 2 "Usage: tazlo-community --run-task <task id or name>" --run-task
run 2 "Usage: tazlo-community --run-task <task id or name>" --run-task q1 extra
run 0 "" --list-tasks
run 1 "There is no task nightly." --run-task nightly
# --help and --version answer on standard output without opening a window.
for opt in --help -h --version; do
  home=$(mktemp -d)
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" timeout 30 "$app" "$opt" 2>"$home/err")
  status=$?
  [[ $status == 0 && ! -s $home/err ]] || fail "$opt exited $status: $(cat "$home/err")"
  case $opt in
    --version) [[ $out =~ ^tazlo-community\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$out'" ;;
    *) grep -q '^Usage: tazlo-community' <<<"$out" && grep -q -- '--run-task <task id or name>' <<<"$out" \
         && grep -q -- '--mcp <connection id or name>' <<<"$out" || fail "$opt printed '$out'" ;;
  esac
  [[ ! -e $home/data/tazlo-community/crash.log ]] || fail "$opt wrote a crash entry"
done
# No display: the window mode fails as a fatal error, recorded once, in a log
# folder that had to be created; the terminal gets one plain line, without
# the crash entry's source place.
run 101 "tazlo-community: The display cannot be opened"
[[ $(wc -l <<<"$LAST_ERR") == 1 && $LAST_ERR != *panicked* ]] || fail "no display: stderr is not one plain line: $LAST_ERR"
[[ $(cat "$LAST_HOME/entries") == 1 ]] || fail "crash.log holds $(cat "$LAST_HOME/entries") entries, not 1"
grep -q '] panicked at src/' "$LAST_HOME/data/tazlo-community/crash.log" \
  || fail "the crash entry names a build machine's path: $(cat "$LAST_HOME/data/tazlo-community/crash.log")"
[[ $(stat -c %a "$LAST_HOME/data/tazlo-community") == 700 ]] || fail "log folder is not private"
# The MCP server mode: the set-up failures, each with its one line on stderr.
mcp_home=$(mktemp -d)
mcp_dir=$mcp_home/data/com.halvane.tazlocommunity/tazlo/config
mkdir -p "$mcp_dir"
mcp_profile() {  # id name savePassword port
  printf '{"id":"%s","name":"%s","type":"Basic","username":"u","savePassword":%s,"hostname":"127.0.0.1","port":"%s","sidOrService":null,"tnsAlias":null,"ldapServer":null,"ldapContext":null,"ldapDbService":null,"jarLocation":null,"customJdbc":null}' "$@"
}
mcp() {  # expected status, expected stderr (exact), stdin, args...
  local want=$1 text=$2 input=$3; shift 3
  local out err status
  out=$(printf '%s' "$input" | env -i PATH="$PATH" HOME="$mcp_home" XDG_DATA_HOME="$mcp_home/data" timeout 30 "$app" "$@" 2>"$mcp_home/err")
  status=$?
  err=$(cat "$mcp_home/err")
  [[ $status == "$want" ]] || fail "mcp $* exited $status, not $want: $err"
  [[ $text == "*" || $err == "$text" ]] || fail "mcp $*: stderr is '$err', not '$text'"
  MCP_OUT=$out
}
mcp 1 "There is no saved connection Sales." "" --mcp Sales
printf '[%s,%s,%s]' "$(mcp_profile a 'Sales DB' false 1)" "$(mcp_profile b 'Sales DB' false 2)" \
  "$(mcp_profile k Keyring true 3)" > "$mcp_dir/connections.json"
mcp 1 "There is no saved connection sales db." "" --mcp "sales db"
# End of input before any call: no connect, status 0, nothing written.
mcp 0 "" "" --mcp "Sales DB" ignored
[[ -z $MCP_OUT ]] || fail "mcp wrote '$MCP_OUT' without a request"
# The first of two profiles of one name is served (port 1, not 2); another
# profile's keyring item is never read, though no keyring can be reached.
mcp 0 "" '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_schemas"}}' --mcp "Sales DB"
grep -q '"isError":true' <<<"$MCP_OUT" && grep -q '"text":"Could not connect: .*port 1 failed' <<<"$MCP_OUT" \
  || fail "mcp first profile: $MCP_OUT"
mcp 1 "*" "" --mcp k
[[ $(grep -c . "$mcp_home/err") == 1 ]] && grep -q "^The desktop keyring could not be reached (.*), and it holds the password of the saved connection Keyring. Start the MCP client from a desktop session, or untick Save password for this connection.$" "$mcp_home/err" \
  || fail "mcp keyring out of reach: $(cat "$mcp_home/err")"
echo '[{"id":' > "$mcp_dir/connections.json"
out=$(env -i PATH="$PATH" HOME="$mcp_home" XDG_DATA_HOME="$mcp_home/data" "$app" --mcp a 2>&1 </dev/null)
[[ $? == 1 && -n $out && $(wc -l <<<"$out") == 1 ]] || fail "mcp broken file: $out"
exit $((failures > 0))
