#!/usr/bin/env bash
# tazlo-call with the stand-in engine in the resource folder beside a copy of
# the tool: the engine answers, and no engine outlives the tool, whether it
# ends normally or by SIGTERM.
set -u
tool="$1"
standin="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export HOME="$dir/home" XDG_DATA_HOME="$dir/home/data"
mkdir -p "$dir/bin" "$dir/lib/tazlo-community/ai-engine" "$HOME"
cp "$tool" "$dir/bin/tazlo-call"
install -m 755 "$standin" "$dir/lib/tazlo-community/ai-engine/llama-server"
export TAZLO_STANDIN_RECORD="$dir/record.jsonl" TAZLO_STANDIN_SCRIPT="$dir/script.json"
echo '{}' > "$TAZLO_STANDIN_SCRIPT"
printf 'GGUF' > "$dir/m.gguf"
call="$dir/bin/tazlo-call"
config='{"modelPath":"'"$dir/m.gguf"'","threads":0,"gpu":false,"context":1024,"idleMinutes":0}'
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
last_pid() { python3 -c 'import json,sys
pids=[json.loads(l)["pid"] for l in open(sys.argv[1]) if "\"argv\"" in l]
print(pids[-1] if pids else "")' "$TAZLO_STANDIN_RECORD"; }
# A zombie left to a PID 1 that does not reap counts as ended.
alive() { [[ -n $1 && -e /proc/$1 ]] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
gone_soon() { local i; for i in $(seq 50); do alive "$1" || return 0; sleep 0.1; done; return 1; }

out=$("$call" ai_status '{"modelPath":"'"$dir/m.gguf"'"}')
grep -q '"state": "stopped"' <<<"$out" || fail "status: $out"
grep -qF "\"enginePath\": \"$dir/lib/tazlo-community/ai-engine/llama-server\"" <<<"$out" || fail "engine path: $out"

out=$("$call" ai_test '{"config":'"$config"'}') || fail "ai_test: $out"
grep -q '"state": "ready"' <<<"$out" || fail "ai_test answer: $out"
pid=$(last_pid)
gone_soon "$pid" || fail "engine $pid outlived tazlo-call"

out=$("$call" ai_complete '{"config":'"$config"',"request":["","select ","",[],8,500],"id":1}')
grep -q '"state": "starting"' <<<"$out" || fail "ai_complete: $out"
pid=$(last_pid)
gone_soon "$pid" || fail "engine $pid outlived tazlo-call after a completion"

# SIGTERM while the tool waits for the model to load.
echo '{"load_delay": 60}' > "$TAZLO_STANDIN_SCRIPT"
"$call" ai_test '{"config":'"$config"'}' >/dev/null 2>&1 &
tool_pid=$!
before=$pid
for i in $(seq 100); do pid=$(last_pid); [[ $pid != "$before" ]] && break; sleep 0.05; done
[[ $pid != "$before" ]] || fail "no engine started for the SIGTERM case"
alive "$pid" || fail "engine $pid not running before SIGTERM"
kill -TERM "$tool_pid"; wait "$tool_pid" 2>/dev/null
gone_soon "$pid" || fail "engine $pid outlived a SIGTERM"

exit $((failures > 0))
