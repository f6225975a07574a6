"""The archive item list of the Backup/Restore window, in the real window
against the fixture cluster:

- "Choose what to restore…" on a custom archive of about 100,000 items, from
  the click until the whole list is in and painted, against `pg_restore -l`
  of the same archive alone (output discarded); the ratio in one run, the
  rows drawn, and the longest time the window drew no frame meanwhile.
- A filter word typed into the list: from the input until the filtered list
  is painted.

Run by hand: scripts/with-fixtures bench/restore_list.sh"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from fixture import env, psql, save_profile  # noqa: E402
from webdriver import ELEMENT, App, wait_until  # noqa: E402

DB = "tazlo_bench_list"
PROFILE_ID = "bench-list"
FUNCTIONS = 100_000


class Ide(App):
    def wait_for(self, css, timeout=15):
        return wait_until(lambda: self.find_all(css), timeout, what=css)[0]


def main():
    env("DISPLAY")
    root = tempfile.mkdtemp(prefix="tazlo-bench-list-")
    archive = os.path.join(root, "many.backup")
    psql(f"drop database if exists {DB} with (force)")
    psql(f"create database {DB}")
    psql("create schema many; do $$ begin for i in 1.." + str(FUNCTIONS) + " loop"
         " execute format('create function many.f%s() returns int language sql immutable as ''select %s''', i, i);"
         " end loop; end $$", DB)
    bin_dir = env("TAZLO_TEST_PG_BIN")
    subprocess.run([os.path.join(bin_dir, "pg_dump"), "-Fc", "-f", archive, "-h", env("TAZLO_TEST_PG_SOCKET"),
                    "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", DB], check=True)
    items = None
    peer = []
    for _ in range(3):
        start = time.perf_counter()
        out = subprocess.run([os.path.join(bin_dir, "pg_restore"), "-l", archive], check=True, capture_output=True, text=True).stdout
        peer.append((time.perf_counter() - start) * 1000)
        items = sum(1 for line in out.splitlines() if line and not line.startswith(";"))

    save_profile(Ide, root, PROFILE_ID, "Bench list", database=DB)
    app = Ide(folder=root)
    app.start()
    try:
        app.connect_saved(f"[data-connection-id='{PROFILE_ID}']")
        ours = []
        gaps = []
        drawn = 0
        filter_ms = []
        visible = "[...document.querySelectorAll('.pg-window')].find(e => e.offsetParent !== null)"
        for _ in range(3):
            # a new window each time: a window loads its list once
            for b in app.find_all("nav[aria-label='Main menu'] button"):
                if app.text(b).strip() == "Tools":
                    app.pointer_click(b)
            app.pointer_click(app.wait_for(".tazlo-ribbon [data-entry='tools.backupRestore'] button"))
            entry = wait_until(lambda: [b for b in app.find_all(".tazlo-ribbon-dropdown [role=menuitem]")
                                        if app.text(b).strip().startswith("Restore…")], 10, what="Restore…")[0]
            app.pointer_click(entry)
            wait_until(lambda: app.execute(f"const w = {visible}; return !!(w && w.querySelector('[data-testid=restore-file]'))"),
                       15, what="the Restore side")
            app.fill(app.execute(f"return {visible}.querySelector('[data-testid=restore-file]')")[ELEMENT], archive)
            # until the whole list is in (the count names every item) and painted;
            # the longest time between two frames meanwhile is how long the window froze
            ms = app.execute_async(
                "const done = arguments[0]; const w = " + visible + ";"
                "const b = [...w.querySelectorAll('button')].find(x => x.textContent === 'Choose what to restore…');"
                "const t0 = performance.now(); let last = t0, gap = 0; b.click();"
                "const tick = () => { const now = performance.now(); gap = Math.max(gap, now - last); last = now;"
                " const c = w.querySelector('[data-testid=pg-items-count]');"
                " if (c && c.textContent.endsWith(' of " + str(items) + " items chosen.') && w.querySelectorAll('.pg-item').length)"
                " requestAnimationFrame(() => done([performance.now() - t0, w.querySelectorAll('.pg-item').length, gap]));"
                " else requestAnimationFrame(tick); }; tick();", timeout=120)
            ours.append(ms[0])
            gaps.append(ms[2])
            drawn = ms[1]
            f = app.execute_async(
                "const done = arguments[0]; const w = " + visible + ";"
                "const input = w.querySelector('input[aria-label=Filter]');"
                "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
                "const first = w.querySelector('.pg-item').textContent; const t0 = performance.now();"
                "set.call(input, 'f99999'); input.dispatchEvent(new Event('input', { bubbles: true }));"
                "const tick = () => { const e = w.querySelector('.pg-item');"
                " if (e && e.textContent !== first) requestAnimationFrame(() => done(performance.now() - t0)); else requestAnimationFrame(tick); };"
                "tick();", timeout=30)
            filter_ms.append(f)
        o, p = statistics.median(ours), statistics.median(peer)
        print(f"archive items: {items}")
        print(f"pg_restore -l alone: {p:.0f} ms (median of 3)")
        print(f"Choose what to restore… until painted: {o:.0f} ms (median of 3), ratio {o / p:.2f}, rows drawn {drawn}")
        print(f"longest time without a frame meanwhile: {statistics.median(gaps):.0f} ms (median of 3)")
        print(f"filter word until painted: {statistics.median(filter_ms):.0f} ms (median of 3)")
        print(f"load average: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    finally:
        app.stop()
        psql(f"drop database if exists {DB} with (force)")
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
