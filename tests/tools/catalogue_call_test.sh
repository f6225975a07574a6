#!/usr/bin/env bash
# The catalogue, completion-metadata and completion-cache commands through
# tazlo-call against the fixture cluster, and cache writers in several
# processes at once with a reader that must always see one whole text.
set -u
tool="$1"
[[ -n ${TAZLO_TEST_PG_PORT:-} ]] || { echo "no test cluster"; exit 77; }
source "$(dirname "$0")/call_lib.sh"
conn=$(fixture_connection)
count() { python3 -c 'import json, sys; print(len(json.load(sys.stdin)))'; }

# Object Browser groups (no pgagent in this database: 30 groups).
n=$("$tool" get_object_explorer "{\"connection\":$conn}" | count)
[[ $n == 30 ]] || fail "get_object_explorer answered $n groups"
n=$("$tool" get_schema_object_explorer "{\"connection\":$conn,\"owner\":\"public\"}" | count)
[[ $n == 18 ]] || fail "get_schema_object_explorer answered $n groups"
check "one group" 0 '"id": "schemas"' get_object_group "{\"connection\":$conn,\"groupId\":\"schemas\"}"
check "unknown group" 1 "Unknown object group: Tables" get_object_group "{\"connection\":$conn,\"groupId\":\"Tables\"}"
check "no owner" 1 "command get_schema_object_explorer missing required key owner" \
  get_schema_object_explorer "{\"connection\":$conn}"
check "no connection" 1 "command get_object_explorer missing required key connection" get_object_explorer '{}'

# Completion metadata.
check "snapshot" 0 '"schema": "public"' load_completion_metadata "{\"connection\":$conn,\"options\":{\"stage\":\"core\"}}"
check "named" 0 '"packageMembers": []' load_object_metadata "{\"connection\":$conn,\"names\":[\"pg_class\"]}"
check "no names" 1 "command load_object_metadata missing required key names" load_object_metadata "{\"connection\":$conn}"
# Other tests add schemas to this database meanwhile: a limit none of them reaches.
check "foreign" 0 '"truncated": false' load_foreign_columns "{\"connection\":$conn,\"maxColumns\":100000000}"
check "no maxColumns" 1 "command load_foreign_columns missing required key maxColumns" \
  load_foreign_columns "{\"connection\":$conn}"
check "schema completions" 0 '[' get_schema_completions "{\"connection\":$conn}"
check "bad options" 1 "options" load_completion_metadata "{\"connection\":$conn,\"options\":{\"stage\":7}}"

# Completion cache.
check "read before write" 0 null read_completion_cache '{"key":"k"}'
check "write" 0 null write_completion_cache '{"key":"k","content":"hello"}'
check "read" 0 '"hello"' read_completion_cache '{"key":"k"}'
check "no content" 1 "command write_completion_cache missing required key content" write_completion_cache '{"key":"k"}'
check "no key" 1 "command read_completion_cache missing required key key" read_completion_cache '{}'
name=$(printf k | sha256sum | cut -c1-32).json
dir="$XDG_DATA_HOME/com.halvane.tazlocommunity/tazlo/cache/completion"
[[ -f $dir/$name ]] || fail "cache file $name missing"
[[ $(stat -c %a "$dir") == 700 && $(stat -c %a "$dir/$name") == 600 ]] || fail "modes $(stat -c %a "$dir" "$dir/$name")"

# Several writer processes of one key, each with its own text (an argument holds at most 128 KiB), and a reader.
work="$home/work"; mkdir -p "$work"
for c in a b c d; do
  python3 -c "import json; print(json.dumps({'key': 'shared', 'content': '$c' * 120000}))" > "$work/$c.json"
done
"$tool" write_completion_cache "$(cat "$work/a.json")" >/dev/null
pids=()
for c in a b c d; do
  ( for i in 1 2 3 4 5; do "$tool" write_completion_cache "$(cat "$work/$c.json")" >/dev/null || echo "write failed" >> "$work/errors"; done ) &
  pids+=($!)
done
reads=0
while kill -0 "${pids[@]}" 2>/dev/null; do
  "$tool" read_completion_cache '{"key":"shared"}' > "$work/read.json"
  python3 - "$work/read.json" <<'PY' || echo "mixed read" >> "$work/errors"
import json, sys
text = json.load(open(sys.argv[1]))
assert isinstance(text, str) and len(text) == 120000 and text == text[0] * len(text), "mixed"
PY
  reads=$((reads + 1))
done
wait
[[ -s $work/errors ]] && fail "concurrent cache: $(sort "$work/errors" | uniq -c)"
((reads > 0)) || fail "no read happened"
[[ $(ls "$dir" | grep -c tmp) == 0 ]] || fail "temporary files left: $(ls "$dir")"
exit $((failures > 0))
