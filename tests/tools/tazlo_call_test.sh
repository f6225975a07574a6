#!/usr/bin/env bash
# tazlo-call runs one command by name: the answer and exit 0, or the failure
# text and exit 1; it uses the application's folders under HOME/XDG_DATA_HOME.
set -u
tool="$1"
source "$(dirname "$0")/call_lib.sh"
check report 0 "\"logDir\": \"$home/data/tazlo-community\"" diagnostics_report '{}'
check "wrong case" 1 "Command Load_connections not found" Load_connections '{}'
check "missing key" 1 "command write_app_log missing required key message" write_app_log '{"level":"info"}'
check "bad json" 2 "not valid JSON" diagnostics_report '{'
check "no arguments object" 0 '[]' load_connections
check "mcp_command answers the running program" 0 "\"$(readlink -f "$tool")\"" mcp_command '{}'
check "copy_cancel of no job" 0 "null" copy_cancel '{"jobId":"none"}'
check "copy_export without tables" 1 "Choose at least one table." copy_export \
  '{"connection":{"id":"c","name":"c","type":"Basic"},"events":1,"request":{"tables":[],"folder":"/","format":{"format":"csv"},"jobId":"j"}}'
check "copy_import request fault" 1 "missing field \`jobId\`" copy_import \
  '{"connection":{"id":"c","name":"c","type":"Basic"},"events":1,"request":{"items":[],"format":{"format":"csv"}}}'
check "pg_tool_cancel of no job" 0 "null" pg_tool_cancel '{"jobId":"none"}'
check "pg_tool_run with nothing" 1 "Nothing to run." pg_tool_run \
  '{"connection":{"id":"c","name":"c","type":"Basic"},"events":1,"request":{"jobId":"j"}}'
check "pg_tool_run without an id" 1 "missing field \`jobId\`" pg_tool_run \
  '{"connection":{"id":"c","name":"c","type":"Basic"},"events":1,"request":{"backup":{}}}'
check "pg_tools_find in an empty folder" 0 '"path": null' pg_tools_find "{\"folder\":\"$home\"}"
# Files, documents and git answer from the shell too.
printf 'a\r\nb\r\n' > "$home/q.sql"
check "read a file" 0 '"lineEnding": "crlf"' read_source_file "{\"path\":\"$home/q.sql\"}"
check "a document" 0 'null' load_app_document '{"name":"recent-files.json"}'
check "not a document" 1 'x.json is not a Tazlo IDE application document.' save_app_document '{"name":"x.json","content":""}'
check "a temporary name" 0 "/tazlo-community/a_b" temp_file_path '{"name":"a/b"}'
check "no repository" 0 'null' git_repository "{\"path\":\"$home\"}"
# Saved tasks: the list, a log, a run and a schedule refused before anything runs.
check "no tasks" 0 '[]' tasks_load '{}'
check "tasks_save" 0 'null' tasks_save \
  '{"tasks":[{"id":"a\u0000b","name":"N","kind":"sql","connectionId":"c"},{"id":"b","name":"B","kind":"sql","connectionId":"c","extra":1}]}'
check "tasks_load after a save" 0 '"singleTransaction": false' tasks_load '{}'
check "a bad task list" 1 'missing field `connectionId`' tasks_save '{"tasks":[{"id":"a","name":"N","kind":"sql"}]}'
check "a log before any run" 0 '""' task_log '{"taskId":"b"}'
check "a log by name" 1 'No such task.' task_log '{"taskId":"B"}'
check "run of no task" 1 'There is no task nothing.' task_run '{"taskId":"nothing","events":1}'
check "run without its connection" 1 "The task's connection is no longer saved." task_run '{"taskId":"B","events":1}'
check "schedule of no task" 1 'Save the task first.' task_schedule '{"taskId":"z","schedule":null}'
check "schedule of a NUL id" 1 'control character' task_schedule '{"taskId":"a\u0000b","schedule":{"every":"daily","at":"01:00"}}'
check "a deeply nested schedule" 1 '' task_schedule "{\"taskId\":\"b\",\"schedule\":$(printf '[%.0s' {1..5000})$(printf ']%.0s' {1..5000})}"
[[ $("$tool" Load_connections '{}') == "Command Load_connections not found" ]] || { echo "FAIL exact text"; failures=$((failures + 1)); }
exit $((failures > 0))
