#!/usr/bin/env bash
# A kill -9 in the middle of a backup leaves the job's password file and the
# working copy beside the backup; the next start of the program removes both
# (their holder is gone), and no file holds the password any more.
# Usage: leftovers_call_test.sh TAZLO_CALL [PROGRAM ARGS...]: the start is
# tazlo-call's own, or PROGRAM's when given.
set -u
tool="$1"
shift
[[ -n ${TAZLO_TEST_PG_PORT:-} ]] || { echo "no test cluster: skipped"; exit 77; }
work=$(mktemp -d)
table="leftover_$$"
pids=()
locker="leftover_lock_$$"
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$work"
  # A backend asleep in its transaction never sees its client go: it is ended.
  psql -X -q -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U "$TAZLO_TEST_PG_USER" -d postgres \
    -c "select pg_terminate_backend(pid) from pg_stat_activity where application_name = '$locker'" \
    -c "drop table if exists $table" >/dev/null 2>&1
}
trap cleanup EXIT
export HOME="$work" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
mkdir -p "$work/tmp" "$work/out"
printf 'mine\n' > "$work/out/notes.txt"
sql() { psql -X -q -At -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U "$TAZLO_TEST_PG_USER" -d postgres -c "$1"; }
sql "create table $table (a int); insert into $table values (1)" || exit 1
# The backup waits on this lock for as long as the test wants.
PGAPPNAME="$locker" psql -X -q -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U "$TAZLO_TEST_PG_USER" -d postgres \
  -c "begin; lock table $table in access exclusive mode; select pg_sleep(600)" >/dev/null 2>&1 &
pids+=($!)
until [[ $(sql "select count(*) from pg_locks l join pg_class c on c.oid = l.relation where c.relname = '$table' and l.mode = 'AccessExclusiveLock' and l.granted") == 1 ]]; do sleep 0.05; done

password="$TAZLO_TEST_PG_PASSWORD"
conn="{\"id\":\"k\",\"name\":\"k\",\"type\":\"Basic\",\"hostname\":\"$TAZLO_TEST_PG_HOST\",\"port\":\"$TAZLO_TEST_PG_PORT\",\"username\":\"$TAZLO_TEST_PG_USER\",\"password\":\"$password\",\"database\":\"postgres\"}"
req="{\"jobId\":\"killed\",\"backup\":{\"file\":\"$work/out/db.backup\",\"tables\":[\"public.$table\"]}}"
"$tool" pg_tool_run "{\"connection\":$conn,\"events\":1,\"request\":$req}" >/dev/null 2>&1 &
call_pid=$!
pids+=($call_pid)
# Mid-run: the password file and the working copy are there, pg_dump waits.
for _ in $(seq 1 1200); do
  pass=$(ls "$work"/tmp/tazlo-job-*/pgpass 2>/dev/null | head -1)
  part=$(ls "$work"/out/db.backup.tazlo-*.part 2>/dev/null | head -1)
  [[ -n $pass && -n $part ]] && break
  sleep 0.05
done
[[ -n $pass && -n $part ]] || { echo "FAIL: the backup never started"; exit 1; }
grep -qF "$password" "$pass" || { echo "FAIL: the password file holds no password"; exit 1; }
kill -9 "$call_pid"
wait "$call_pid" 2>/dev/null
# pg_dump outlives its parent; it is this test's to end.
for proc in /proc/[0-9]*; do
  if tr '\0' ' ' < "$proc/cmdline" 2>/dev/null | grep -q "pg_dump.*$work/out/db.backup"; then
    kill -9 "${proc#/proc/}" 2>/dev/null
  fi
done
[[ -e $pass && -e $part ]] || { echo "FAIL: the kill left nothing to remove"; exit 1; }

# A job of a running program keeps its folder through another start.
live=$(mktemp -d "$work/tmp/tazlo-job-XXXXXX")
exec 9<"$live"
flock -x 9
printf 'live' > "$live/pgpass"

# The next start.
if [[ $# -gt 0 ]]; then
  "$@" >/dev/null 2>&1
else
  "$tool" pg_tools_find '{}' >/dev/null
fi
left=$(ls -d "$work"/tmp/tazlo-job-* 2>/dev/null | grep -vxF "$live")
[[ -z $left ]] || { echo "FAIL: left after the start: $left"; exit 1; }
[[ -f $live/pgpass ]] || { echo "FAIL: a held job folder was removed"; exit 1; }
[[ ! -e $part ]] || { echo "FAIL: the working copy is still there"; exit 1; }
[[ $(cat "$work/out/notes.txt") == mine ]] || { echo "FAIL: the user's file changed"; exit 1; }
[[ $(ls "$work/out") == notes.txt ]] || { echo "FAIL: out holds $(ls "$work/out")"; exit 1; }
found=$(grep -rlF "$password" "$work" 2>/dev/null)
[[ -z $found ]] || { echo "FAIL: the password is still in $found"; exit 1; }
exec 9<&-
echo ok
