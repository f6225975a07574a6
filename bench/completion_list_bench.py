"""The time from a key to the completion list it asks for, drawn: a table
name's last letter typed in a SQL window of the real executable, 10 times
after 2 warming ones; the page takes the key's time and the first frame
that shows the list's rows. With several builds (folders) the rounds take
turns, fresh starts each.
  scripts/with-fixtures python3 bench/completion_list_bench.py BUILD [BUILD...]"""
import os
import statistics
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from fixture import save_profile, psql  # noqa: E402
from webdriver import App, wait_until  # noqa: E402
import completion_test as ct  # noqa: E402
psql("drop table if exists tazlo_probe_list_a; create table tazlo_probe_list_a (x int); drop table if exists tazlo_probe_list_b; create table tazlo_probe_list_b (x int)")
HOOK = """
window.__k = null; window.__shown = null;
if (!window.__hk) { window.__hk = true;
  document.addEventListener('keydown', e => { window.__k = performance.now(); window.__shown = null; }, { capture: true });
  const look = () => { const s = document.querySelector('.tazlo-sql-window .suggest-widget.visible .monaco-list-row');
    if (s && window.__shown === null && window.__k !== null) window.__shown = performance.now(); requestAnimationFrame(look); };
  requestAnimationFrame(look); }
"""
try:
    res = {}
    builds = [os.path.abspath(b) for b in sys.argv[1:]] or [os.environ.get("TAZLO_BUILD", os.path.join(os.path.dirname(__file__), "..", "build"))]
    for label in builds * 2:
        binary = os.path.join(label, "tazlo-community")
        root = tempfile.mkdtemp(prefix="tazlo-listprobe-")
        save_profile(App, root, ct.PROFILE_ID, "Probe")
        app = ct.Completion(folder=root, binary=binary)
        app.start()
        try:
            app.connect_saved()
            app.keys(["Control", "n"])
            app.execute(HOOK)
            times = []
            for i in range(12):
                app.replace_text("select * from tazlo_probe_lis")
                app.keys(["Escape"])
                app.execute("window.__k = null; window.__shown = null;")
                area = app.editor_input()
                app.type(area, "t")
                got = wait_until(lambda: app.execute("return window.__shown !== null && window.__shown - window.__k"), 10, what="the list")
                if i >= 2:  # two warming keys
                    times.append(got)
            res.setdefault(label, []).extend(times)
        finally:
            app.stop()
    for k, v in res.items():
        print(f"[{k}] key to the completion list drawn: median {statistics.median(v):.0f} ms; runs", " ".join(str(round(x)) for x in sorted(v)))
finally:
    psql("drop table if exists tazlo_probe_list_a; drop table if exists tazlo_probe_list_b")
