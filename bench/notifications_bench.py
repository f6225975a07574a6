"""The Notifications window in the real executable against the fixture
cluster, in one run with the core's listener and a plain libpq LISTEN loop
(bench/notify_bench):

- 100,000 NOTIFYs sent in one transaction: the time from the send until the
  window lists the last one; its ratio to the libpq loop receiving all of
  them; the list's length afterwards (it keeps 2,000);
- one NOTIFY: the time until the window lists it (a psql start included).

Run by hand: scripts/with-fixtures bench/notifications.sh"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from fixture_env import env  # noqa: E402
from fixture import save_profile  # noqa: E402
from webdriver import App, wait_until  # noqa: E402

PROFILE_ID = "bench-notify"
CHANNEL = "bench_window"
COUNT = 100000


def psql(sql):
    return subprocess.run([os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
                           "-h", env("TAZLO_TEST_PG_HOST"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres",
                           "-d", "postgres", "-c", sql], check=True, capture_output=True, text=True,
                          env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD"))).stdout


FIRST_PAYLOAD = "const r = document.querySelector('.tazlo-notifications-list tbody tr'); return r ? r.cells[2].textContent : null;"
# The page notes the wall-clock time at which the list first shows the payload
# (polling through WebDriver would add its own round trips).
WATCH = """
const want = arguments[0];
window.__benchSeen = null;
const list = document.querySelector('.tazlo-notifications-list');
const check = () => {
  const r = list.querySelector('tbody tr');
  if (r && r.cells[2].textContent === want && window.__benchSeen === null) { window.__benchSeen = Date.now(); obs.disconnect(); }
};
const obs = new MutationObserver(check);
obs.observe(list, { childList: true, subtree: true, characterData: true });
"""


def shown_after(app, payload, send, timeout):
    app.execute(WATCH, payload)
    start = time.time()
    send()
    seen = wait_until(lambda: app.execute("return window.__benchSeen"), timeout, interval=0.05, what=payload)
    return seen / 1000 - start


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    build = os.environ.get("TAZLO_BUILD", os.path.join(os.path.dirname(__file__), "..", "build"))
    core = subprocess.run([os.path.join(build, "notify_bench"), str(runs), str(COUNT)], check=True,
                          capture_output=True, text=True).stdout
    loop_s = float(re.search(r"libpq LISTEN loop\s+([\d.]+) s", core).group(1))
    core_s = float(re.search(r"notify_listen \(core\)\s+([\d.]+) s", core).group(1))

    root = tempfile.mkdtemp(prefix="tazlo-bench-notify-")
    save_profile(App, root, PROFILE_ID, "Bench")

    app = App(folder=root)
    app.start()
    try:
        app.connect_saved()
        app.execute("window.__tazloShell.runCommand('tools.notifications');")
        field = wait_until(lambda: app.find_all(".tazlo-notifications-bar input[aria-label='Channels']"), 15, what="the window")[0]
        app.type(field, CHANNEL)
        app.keys(["Enter"])
        wait_until(lambda: app.execute("return document.querySelector('.tazlo-notifications-status').textContent").startswith("Listening"),
                   15, what="the listener")
        many, single = [], []
        for i in range(runs):
            many.append(shown_after(app, f"r{i}-{COUNT}", lambda: psql(
                f"select pg_notify('{CHANNEL}', 'r{i}-' || g) from generate_series(1, {COUNT}) g"), 300))
            shown = app.execute("return document.querySelectorAll('.tazlo-notifications-list tbody tr').length")
            single.append(shown_after(app, f"single-{i}", lambda: psql(f"notify {CHANNEL}, 'single-{i}'"), 30))
        window_s = statistics.median(many)
        print(f"{COUNT:,} notifications in one transaction, median of {runs} runs:")
        print(f"  libpq LISTEN loop           {loop_s:8.3f} s")
        print(f"  notify_listen (core)        {core_s:8.3f} s   ratio {core_s / loop_s:.2f}x")
        print(f"  Notifications window        {window_s:8.3f} s   ratio {window_s / loop_s:.2f}x   ({shown:,} rows listed)")
        print(f"one notification in the window (psql start included): {statistics.median(single) * 1000:.0f} ms")
    finally:
        app.stop()


if __name__ == "__main__":
    main()
