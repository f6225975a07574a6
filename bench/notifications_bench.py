"""The Notifications window in the real executable against the fixture
cluster, in one run with the core's listener and a plain libpq LISTEN loop
(bench/notify_bench):

- N NOTIFYs sent in one transaction (100,000 unless counts are named): the
  time from the send until the window lists the last one; its ratio to the
  libpq loop receiving all of them; the list's length afterwards (it keeps
  2,000). Both senders are connected before the clock starts;
- one NOTIFY: the time until the window lists it.

Run by hand: scripts/with-fixtures bench/notifications.sh [runs] [count ...]"""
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


class Sender:
    """One psql session kept open, as the loop's sender is: a statement is
    timed from its sending, not from a program's start."""

    def __init__(self):
        self.p = subprocess.Popen([os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1",
                                   "-h", env("TAZLO_TEST_PG_HOST"), "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres",
                                   "-d", "postgres"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                  env=dict(os.environ, PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")))
        self.run("select 1")

    def run(self, sql):
        """Sends one statement that answers one line and waits for the line."""
        self.p.stdin.write(f"select count(*) from ({sql}) s;\n")
        self.p.stdin.flush()
        line = self.p.stdout.readline()
        if not line:
            raise RuntimeError(f"psql ended at: {sql}")

    def close(self):
        self.p.stdin.close()
        self.p.wait()


FIRST_PAYLOAD = "const r = document.querySelector('.tazlo-notifications-list tbody tr'); return r ? r.cells[2].textContent : null;"
# The page notes the wall-clock time at which the list first holds the payload
# (polling through WebDriver would add its own round trips), and when the
# frame that draws it has been made (the second frame callback after it).
WATCH = """
const want = arguments[0];
window.__benchSeen = null;
window.__benchPainted = null;
const list = document.querySelector('.tazlo-notifications-list');
const check = () => {
  const r = list.querySelector('tbody tr');
  if (r && r.cells[2].textContent === want && window.__benchSeen === null) {
    window.__benchSeen = Date.now();
    obs.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => { window.__benchPainted = Date.now(); }));
  }
};
const obs = new MutationObserver(check);
obs.observe(list, { childList: true, subtree: true, characterData: true });
"""


def shown_after(app, payload, send, timeout):
    """Seconds from the send until the list holds the payload, and until it is drawn."""
    app.execute(WATCH, payload)
    start = time.time()
    send()
    painted = wait_until(lambda: app.execute("return window.__benchPainted"), timeout, interval=0.05, what=payload)
    return app.execute("return window.__benchSeen") / 1000 - start, painted / 1000 - start


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    counts = [int(c) for c in sys.argv[2:]] or [COUNT]
    build = os.environ.get("TAZLO_BUILD", os.path.join(os.path.dirname(__file__), "..", "build"))
    peers = {}
    for count in counts:
        core = subprocess.run([os.path.join(build, "notify_bench"), str(runs), str(count)], check=True,
                              capture_output=True, text=True).stdout
        peers[count] = (float(re.search(r"libpq LISTEN loop\s+([\d.]+) s", core).group(1)),
                        float(re.search(r"notify_listen \(core\)\s+([\d.]+) s", core).group(1)))

    root = tempfile.mkdtemp(prefix="tazlo-bench-notify-")
    save_profile(App, root, PROFILE_ID, "Bench")

    app = App(folder=root)
    app.start()
    sender = Sender()
    try:
        app.connect_saved()
        app.execute("window.__tazloShell.runCommand('tools.notifications');")
        field = wait_until(lambda: app.find_all(".tazlo-notifications-bar input[aria-label='Channels']"), 15, what="the window")[0]
        app.type(field, CHANNEL)
        app.keys(["Enter"])
        wait_until(lambda: app.execute("return document.querySelector('.tazlo-notifications-status').textContent").startswith("Listening"),
                   15, what="the listener")
        single = []
        for count in counts:
            many = []
            for i in range(runs):
                many.append(shown_after(app, f"r{i}-{count}", lambda: sender.run(
                    f"select pg_notify('{CHANNEL}', 'r{i}-' || g) from generate_series(1, {count}) g"), 300))
                shown = app.execute("return document.querySelectorAll('.tazlo-notifications-list tbody tr').length")
                single.append(shown_after(app, f"single-{count}-{i}", lambda: sender.run(
                    f"select pg_notify('{CHANNEL}', 'single-{count}-{i}')"), 30))
            loop_s, core_s = peers[count]
            window_s = statistics.median(m[0] for m in many)
            drawn_s = statistics.median(m[1] for m in many)
            print(f"{count:,} notifications in one transaction, median of {runs} runs:")
            print(f"  libpq LISTEN loop           {loop_s:8.3f} s")
            print(f"  notify_listen (core)        {core_s:8.3f} s   ratio {core_s / loop_s:.2f}x")
            print(f"  Notifications window        {window_s:8.3f} s   ratio {window_s / loop_s:.2f}x   ({shown:,} rows drawn)")
            print(f"    its frame drawn           {drawn_s:8.3f} s   ratio {drawn_s / loop_s:.2f}x")
        print(f"one notification in the window: {statistics.median(s[0] for s in single) * 1000:.0f} ms, "
              f"its frame drawn {statistics.median(s[1] for s in single) * 1000:.0f} ms")
        print(f"load average: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    finally:
        sender.close()
        app.stop()


if __name__ == "__main__":
    main()
