#!/usr/bin/env bash
# End-to-end tests of the Backup/Restore and Tasks windows (needs $DISPLAY,
# the fixture cluster and keyring, crontab, and a built executable;
# scripts/test provides them).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 backup_tasks_test.py "$@"
