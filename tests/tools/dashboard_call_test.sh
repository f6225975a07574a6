#!/usr/bin/env bash
# The metric-query commands through tazlo-call against the fixture cluster.
set -u
tool="$1"
[[ -n ${TAZLO_TEST_PG_PORT:-} ]] || { echo "no test cluster"; exit 77; }
source "$(dirname "$0")/call_lib.sh"
conn=$(fixture_connection)

check "a value" 0 '"elapsedMs"' dashboard_query \
  "{\"connection\":$conn,\"sql\":\"select :n * 2 as v\",\"binds\":[{\"name\":\"n\",\"kind\":\"number\",\"value\":\"21\"}],\"timeoutSeconds\":5}"
check "kinds" 0 '"number"' dashboard_query "{\"connection\":$conn,\"sql\":\"select 1 as v\",\"binds\":[],\"timeoutSeconds\":5}"
check "one query" 1 "A metric is one query (SELECT or WITH)." dashboard_query \
  "{\"connection\":$conn,\"sql\":\"select 1; select 2\",\"binds\":[],\"timeoutSeconds\":5}"
check "never changes data" 1 "A metric is a query (SELECT or WITH): it never changes data." dashboard_query \
  "{\"connection\":$conn,\"sql\":\"delete from pg_class\",\"binds\":[],\"timeoutSeconds\":5}"
check "a number" 1 ":n must be a number, not x." dashboard_query \
  "{\"connection\":$conn,\"sql\":\"select :n\",\"binds\":[[\"n\",\"number\",\"x\"]],\"timeoutSeconds\":5}"
check "time limit" 1 "Stopped after the time limit of 1 s" dashboard_query \
  "{\"connection\":$conn,\"sql\":\"select pg_sleep(3)\",\"binds\":[],\"timeoutSeconds\":1}"
check "no time limit key" 1 "missing required key timeoutSeconds" dashboard_query \
  "{\"connection\":$conn,\"sql\":\"select 1\",\"binds\":[]}"
USERNAME=ann check "user" 0 'ann' dashboard_user '{}'
[[ $failures == 0 ]] || exit 1
echo ok
