#!/usr/bin/env bash
# Our SSH route against ssh -L to the same sshd and the same server:
#   - throughput of psql \copy of a large table to /dev/null (ours / ssh, target >= 0.9)
#   - time to the first "select 1" through a fresh tunnel (ours / ssh, target <= 1.2)
#   - "select 1" over a tunnel already up
# Run with the fixtures: scripts/with-fixtures bench/ssh_route.sh   (NO_XVFB=1 is fine)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
ROWS=${ROWS:-3000000}
ROUNDS=${ROUNDS:-5}
B="$ROOT/build-bench"
[[ -n ${TAZLO_TEST_SSH_PORT:-} ]] || { echo "run under scripts/with-fixtures" >&2; exit 2; }

if [[ ! -f $B/build.ninja ]]; then
  cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAZLO_BUILD_APP=OFF >/dev/null
fi
ninja -C "$B" route_port_bench >/dev/null

work=$(mktemp -d "$TAZLO_TEST_TMP/bench.XXXXXX")
pg=$TAZLO_TEST_PG_PORT; sshp=$TAZLO_TEST_SSH_PORT; user=$TAZLO_TEST_SSH_USER; key=$TAZLO_TEST_SSH_KEY
export PGPASSWORD=$TAZLO_TEST_PG_PASSWORD PGUSER=postgres PGDATABASE=postgres PGSSLMODE=disable
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

psql -X -q -h "$TAZLO_TEST_PG_SOCKET" -p "$pg" -c "drop table if exists bench_big; create table bench_big as
  select g as id, md5(g::text) as t, g * 1.5 as x, now() as at from generate_series(1, $ROWS) g"
bytes=$(psql -X -q -h "$TAZLO_TEST_PG_SOCKET" -p "$pg" -At -c "\\copy bench_big to stdout" | wc -c)

mkdir -p "$work/settings"
echo "[127.0.0.1]:$sshp $(cut -d' ' -f1,2 "$TAZLO_TEST_SSH_HOST_KEY_ED25519")" > "$work/settings/ssh_known_hosts"
profile=$(printf '{"id":"bench","name":"bench","type":"Basic","ssh":{"enabled":true,"host":"127.0.0.1","port":"%s","user":"%s","auth":"key","keyFile":"%s"}}' "$sshp" "$user" "$key")
sshopts=(-o StrictHostKeyChecking=yes -o "UserKnownHostsFile=$work/settings/ssh_known_hosts" -o BatchMode=yes
         -o IdentitiesOnly=yes -i "$key" -p "$sshp")
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Fresh tunnel to the first "select 1": ssh -L (forks once forwarding is up) vs our route.
cold_ssh() {
  local lp; lp=$(free_port)
  local t0; t0=$(now)
  ssh "${sshopts[@]}" -f -N -o ExitOnForwardFailure=yes -L "127.0.0.1:$lp:127.0.0.1:$pg" "$user@127.0.0.1"
  psql -X -q -h 127.0.0.1 -p "$lp" -At -c 'select 1' >/dev/null
  local t1; t1=$(now)
  pkill_port "$lp"
  calc "$t1 - $t0"
}
pkill_port() {  # ends the ssh -L we started on that local port, by its pid
  local pid; pid=$(ss -ltnpH "( sport = :$1 )" | sed -n 's/.*pid=\([0-9]*\).*/\1/p' | head -1)
  [[ -n $pid ]] && kill "$pid"
}
cold_ours() {
  local t0; t0=$(now)
  coproc R { "$B/route_port_bench" "$work/settings" "$profile" 127.0.0.1 "$pg"; }
  local lp; read -r lp <&"${R[0]}"
  psql -X -q -h 127.0.0.1 -p "$lp" -At -c 'select 1' >/dev/null
  local t1; t1=$(now)
  eval "exec ${R[1]}>&-"; wait "$R_PID" 2>/dev/null || true
  calc "$t1 - $t0"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

cs=(); co=()
for ((i=0; i<ROUNDS*2; i++)); do cs+=("$(cold_ssh)"); co+=("$(cold_ours)"); done
cold_s=$(printf '%s\n' "${cs[@]}" | median); cold_o=$(printf '%s\n' "${co[@]}" | median)

# Tunnels that stay up for the throughput and warm latency runs.
lp_ssh=$(free_port)
ssh "${sshopts[@]}" -N -o ExitOnForwardFailure=yes -L "127.0.0.1:$lp_ssh:127.0.0.1:$pg" "$user@127.0.0.1" &
pids+=("$!")
coproc ROUTE { "$B/route_port_bench" "$work/settings" "$profile" 127.0.0.1 "$pg"; }
pids+=("$ROUTE_PID")
read -r lp_ours <&"${ROUTE[0]}"
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$lp_ssh") 2>/dev/null && break; sleep 0.1; done

copy_time() {
  local t0; t0=$(now)
  psql -X -q -h 127.0.0.1 -p "$1" -c "\\copy bench_big to /dev/null"
  local t1; t1=$(now)
  calc "$t1 - $t0"
}
ts=(); to=()
for ((i=0; i<ROUNDS; i++)); do ts+=("$(copy_time "$lp_ssh")"); to+=("$(copy_time "$lp_ours")"); done
copy_s=$(printf '%s\n' "${ts[@]}" | median); copy_o=$(printf '%s\n' "${to[@]}" | median)

warm() {
  local t0; t0=$(now)
  for _ in $(seq 20); do psql -X -q -h 127.0.0.1 -p "$1" -At -c 'select 1' >/dev/null; done
  local t1; t1=$(now)
  calc "($t1 - $t0) / 20"
}
warm_s=$(warm "$lp_ssh"); warm_o=$(warm "$lp_ours")

mb=$(calc "$bytes / 1048576")
printf 'table: %d rows, %.1f MiB of COPY text; %d rounds, medians\n' "$ROWS" "$mb" "$ROUNDS"
printf '\\copy to /dev/null   ssh -L %6.3f s (%6.1f MiB/s)   route %6.3f s (%6.1f MiB/s)   throughput ratio %.3f (target >= 0.9)\n' \
  "$copy_s" "$(calc "$mb / $copy_s")" "$copy_o" "$(calc "$mb / $copy_o")" "$(calc "$copy_s / $copy_o")"
printf 'fresh tunnel + select 1   ssh -L %6.3f s   route %6.3f s   time ratio %.3f (target <= 1.2)\n' \
  "$cold_s" "$cold_o" "$(calc "$cold_o / $cold_s")"
printf 'select 1 on an open tunnel (psql each)   ssh -L %6.4f s   route %6.4f s   time ratio %.3f\n' \
  "$warm_s" "$warm_o" "$(calc "$warm_o / $warm_s")"
psql -X -q -h "$TAZLO_TEST_PG_SOCKET" -p "$pg" -c "drop table bench_big"
