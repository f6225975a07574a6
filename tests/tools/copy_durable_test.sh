#!/usr/bin/env bash
# An export's file reaches the disk before it gets its final name, and the
# rename reaches it with the folder: under strace, fsync of the working file
# comes before its rename, and an fsync of the folder after it.
set -u
tool="$1"
[[ -n ${TAZLO_TEST_PG_PORT:-} ]] || { echo "no test cluster: skipped"; exit 0; }
command -v strace >/dev/null || { echo "no strace: skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_DATA_HOME="$work/data"
table="copy_durable_$$"
psql -X -q -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U "$TAZLO_TEST_PG_USER" -d postgres \
  -c "create table $table (a int); insert into $table values (1)" || exit 1
trap 'rm -rf "$work"; psql -X -q -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U "$TAZLO_TEST_PG_USER" -d postgres -c "drop table $table"' EXIT
mkdir "$work/out"
conn="{\"id\":\"d\",\"name\":\"d\",\"type\":\"Basic\",\"hostname\":\"$TAZLO_TEST_PG_HOST\",\"port\":\"$TAZLO_TEST_PG_PORT\",\"username\":\"$TAZLO_TEST_PG_USER\",\"password\":\"$TAZLO_TEST_PG_PASSWORD\",\"database\":\"postgres\"}"
req="{\"tables\":[{\"schema\":\"public\",\"name\":\"$table\"}],\"folder\":\"$work/out\",\"format\":{\"format\":\"csv\"},\"jobId\":\"d\"}"
# LeakSanitizer cannot run under ptrace: the sanitizer build checks leaks elsewhere.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -y -o "$work/trace" -e trace=openat,fsync,rename,close "$tool" copy_export \
  "{\"connection\":$conn,\"events\":1,\"request\":$req}" >/dev/null || { echo "FAIL: export"; exit 1; }
final="$work/out/public.$table.csv"
[[ $(cat "$final") == 1 ]] || { echo "FAIL: file content"; exit 1; }
# The lines that matter, in order: the working file's fsync, the rename, the folder's fsync.
# A call that another thread's call interrupts is traced in two lines, its
# start ending in "<unfinished ...>": the start is where it is in order.
order=$(grep -E "fsync\(|rename\(" "$work/trace" | sed -E \
  -e "s|.*fsync\([0-9]+<$final\.tazlo-[A-Za-z0-9]{6}\.part>(\)\| <unfinished).*|file|" \
  -e "s|.*rename\(\"$final\.tazlo-[A-Za-z0-9]{6}\.part\", \"$final\"(\)\| <unfinished).*|rename|" \
  -e "s|.*fsync\([0-9]+<$work/out>(\)\| <unfinished).*|folder|" | grep -xE "file|rename|folder" | tr '\n' ' ')
[[ $order == "file rename folder " ]] || { echo "FAIL: order '$order'"; grep -E "fsync|rename" "$work/trace"; exit 1; }
echo ok
