"""100 characters typed on the display's keyboard at 12 ms a key into a SQL
window of the real executable and, in the same run, into two peers: a bare
GTK + WebKitGTK window holding a plain <textarea>, and one holding the code
editor alone (its AMD build, no features of ours). Rounds take turns: ours,
textarea, editor alone. Each round's figure is the time from the last key
sent to the second frame after the field shows all of the text, taken by the
page itself; ours is also given as seen over WebDriver (the older figure).
MODES=default,lp1,lp2,lp4 runs the set once per mode, lpN with
LP_NUM_THREADS=N given to all three programs (the emulated OpenGL's raster
threads; its own default is one per processor); "default" sets none (our
program then chooses its own, the peers take the emulation's). PROBE=1 adds
what our page saw: how long keys waited before reaching it (from their event
time), frames longer than 50 ms, changes outside the editor, calls to the
core. PREFS='{...}' adds preferences;
OURS_BINARY names another build of ours (to set one before a change beside
one after it).
  bench/typing_lag.sh [rounds]"""
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from webdriver import App, wait_until  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
TEXT = "select id, name, kind from some_table where id between 10 and 20 and name like 'abc%' order by 1, 2 desc"[:100]
SHOWN = ("const w = document.querySelector('.tazlo-sql-window .monaco-editor');"
         "const lines = w ? [...w.querySelectorAll('.view-line')] : [];"
         "lines.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));"
         "return lines.map(l => l.textContent.replace(/\\u00a0/g, ' ')).join('\\n');")
# the same page-side figure the peers take: the second frame after the shown text is all of it
WATCH = ("window.__doneAt = null; const text = arguments[0];"
         "const w = document.querySelector('.tazlo-sql-window .monaco-editor .view-lines');"
         "const shown = () => { const lines = [...w.querySelectorAll('.view-line')];"
         " lines.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));"
         " return lines.map(l => l.textContent.replace(/\\u00a0/g, ' ')).join('\\n'); };"
         "if (window.__watch) window.__watch.disconnect();"
         "window.__watch = new MutationObserver(() => { if (shown() !== text) return; window.__watch.disconnect();"
         " requestAnimationFrame(() => requestAnimationFrame(() => { window.__doneAt = performance.timeOrigin + performance.now(); })); });"
         "window.__watch.observe(w, {subtree: true, childList: true, characterData: true});")
PROBE_SETUP = (
    "window.__mut = {}; window.__kd = []; window.__gaps = []; window.__calls = {};"
    "if (!window.__probe) { window.__probe = 1;"
    " const h = window.webkit.messageHandlers.tazlo; const pm = h.postMessage.bind(h); window.__calls = {};"
    " h.postMessage = (t) => { try { const c = JSON.parse(t).cmd; window.__calls[c] = (window.__calls[c] || 0) + 1; } catch (e) {} return pm(t); };"
    " window.__mut = {}; new MutationObserver(ms => { for (const m of ms) { const t = m.target.nodeType === 1 ? m.target : m.target.parentElement; if (!t || t.closest('.monaco-editor')) continue; const k = (t.closest('[class]') || t).className.toString().slice(0, 60); window.__mut[k] = (window.__mut[k] || 0) + 1; } }).observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});"
    " window.addEventListener('keydown', e => window.__kd.push(performance.now() - e.timeStamp), true);"
    " let last = performance.now(); const f = () => { const n = performance.now(); if (n - last > 50) window.__gaps.push(Math.round(n - last)); last = n; requestAnimationFrame(f); }; requestAnimationFrame(f); }")
PROBE_READ = ("const k = window.__kd; return {keys: k.length, maxQueue: Math.max(...k), meanQueue: k.reduce((a, b) => a + b, 0) / k.length,"
              " gaps: window.__gaps, calls: window.__calls, mut: window.__mut, nodes: document.getElementsByTagName('*').length};")


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], check=check, capture_output=True, text=True).stdout.split()


def focus(window):
    """Raises the X window and gives it the keyboard (no window manager runs on the display)."""
    xdotool("windowraise", window)
    xdotool("windowfocus", "--sync", window)


def type_text():
    """Types TEXT; answers the wall-clock time at which the last key was sent."""
    subprocess.run(["xdotool", "type", "--delay", "12", TEXT], check=True)
    return time.time()


class Peer:
    """A bare web view waiting for the text; it prints "ready" and "done <epoch ms>" lines."""

    def __init__(self, kind, env):
        bare = os.path.join(os.environ.get("TAZLO_BUILD", os.path.join(ROOT, "build")), "tazlo-bench-bare")
        args = [bare, "type", kind, TEXT]
        if kind == "monaco":
            args.append(os.path.join(ROOT, "ui", "node_modules", "monaco-editor", "min"))
        self.proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.expect("ready", 60)
        self.window = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", f"^typing-peer-{kind}$", check=False), 20,
                                 what=f"the {kind} window")[0]

    def expect(self, word, timeout):
        # a blocking read: the peer always answers, and a dead one gives an empty line
        line = self.proc.stdout.readline().strip()
        if not line.startswith(word):
            raise RuntimeError(f"the peer said {line!r}, not {word}")
        return line

    def round(self):
        focus(self.window)
        xdotool("mousemove", "--window", self.window, "300", "200", "click", "1")
        sent = type_text()
        done = float(self.expect("done", 60).split()[1]) / 1000
        self.expect("ready", 30)
        return round(done - sent, 3)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def start_ours(env):
    app = App(env=env, binary=os.environ.get("OURS_BINARY"))
    os.makedirs(app.settings_dir, exist_ok=True)
    with open(os.path.join(app.settings_dir, "preferences.json"), "w") as f:
        json.dump({"schemaVersion": 2, "user": {"general.startup.showSplash": False, "general.startup.showConnectionManager": False,
                                                 "updates.autoCheck": False, "general.reports.offerAfterCrash": False,
                                                 **json.loads(os.environ.get("PREFS") or "{}")},
                   "workspaces": {}, "connections": {}}, f)
    app.start()
    wait_until(lambda: app.find_all("[data-stage=app]"), 30, what="the main window")
    app.keys(["Control", "n"])
    wait_until(lambda: app.find_all(".tazlo-sql-window .monaco-editor textarea"), 20, what="the editor")
    app.wait_frame()
    with open(app.pid_file) as f:
        pid = f.read().strip()
    app.x_window = wait_until(lambda: xdotool("search", "--onlyvisible", "--pid", pid, check=False), 20, what="our window")[0]
    return app


def our_round(app):
    focus(app.x_window)
    app.pointer_click(app.find(".tazlo-sql-window .monaco-editor .view-lines"))
    app.keys(["Control", "a"], ["Delete"])
    wait_until(lambda: app.execute(SHOWN) == "", 10, what="an empty editor")
    if os.environ.get("PROBE"):
        app.execute(PROBE_SETUP)
    app.execute(WATCH, TEXT)
    sent = type_text()
    sent_mono = time.monotonic()
    wait_until(lambda: app.execute(SHOWN) == TEXT, 60, interval=0.005, what="the typed text")
    seen = round(time.monotonic() - sent_mono, 3)
    done = wait_until(lambda: app.execute("return window.__doneAt"), 30, what="the page's figure") / 1000
    if os.environ.get("PROBE"):
        print(json.dumps(app.execute(PROBE_READ)), flush=True)
    return round(done - sent, 3), seen


def summary(figures):
    """First round apart (what loads on first use), the median of the others."""
    later = figures[1:]
    return {"first": figures[0], "laterMedian": round(statistics.median(later), 3) if later else None, "all": figures}


def run_mode(mode, rounds):
    env = dict(os.environ)
    if mode.startswith("lp"):
        env["LP_NUM_THREADS"] = mode[2:]
    else:
        env.pop("LP_NUM_THREADS", None)
    app = start_ours(env)
    peers = {}
    try:
        # the peers' windows take our window's size: the frames composite as many pixels
        geometry = xdotool("getwindowgeometry", "--shell", app.x_window)
        size = dict(g.split("=") for g in geometry)
        peer_env = dict(env, BARE_SIZE=f"{size['WIDTH']}x{size['HEIGHT']}")
        for kind in ("textarea", "monaco"):
            peers[kind] = Peer(kind, peer_env)
        ours, seen, bare = [], [], {k: [] for k in peers}
        for _ in range(rounds):
            o, s = our_round(app)
            ours.append(o)
            seen.append(s)
            for kind, peer in peers.items():
                bare[kind].append(peer.round())
        with open("/proc/loadavg") as f:
            load = f.read().split()[0]
        out = {"mode": mode, "load": float(load), "window": peer_env["BARE_SIZE"], "ours": summary(ours), "oursOverWebDriver": summary(seen)}
        for kind, figures in bare.items():
            out[kind] = summary(figures)
            # a ratio of medians over all rounds; the peers' figures are tens of ms, so a floor of one frame
            out[f"ratioTo_{kind}"] = round(statistics.median(ours) / max(statistics.median(figures), 0.016), 2)
        return out
    finally:
        for peer in peers.values():
            peer.stop()
        app.stop()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with open("/proc/loadavg") as f:
        print(json.dumps({"keys": len(TEXT), "delayMs": 12, "rounds": rounds, "loadAtStart": f.read().split()[:3]}), flush=True)
    for mode in (os.environ.get("MODES") or "default").split(","):
        print(json.dumps(run_mode(mode, rounds)), flush=True)


if __name__ == "__main__":
    main()
