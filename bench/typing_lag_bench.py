"""100 characters typed on the display's keyboard at 12 ms a key into a SQL
window of the real executable; prints, per round, the time from the last key
sent to the editor showing all of the text. PROBE=1 adds what the page saw:
how long keys waited before reaching it (from their event time), frames
longer than 50 ms, changes outside the editor, calls to the core. PREFS='{...}'
adds preferences.
  bench/typing_lag.sh [rounds]"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from webdriver import App, wait_until  # noqa: E402

TEXT = "select id, name, kind from some_table where id between 10 and 20 and name like 'abc%' order by 1, 2 desc"[:100]
SHOWN = ("const w = document.querySelector('.tazlo-sql-window .monaco-editor');"
         "const lines = w ? [...w.querySelectorAll('.view-line')] : [];"
         "lines.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));"
         "return lines.map(l => l.textContent.replace(/\\u00a0/g, ' ')).join('\\n');")


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    app = App()
    os.makedirs(app.settings_dir, exist_ok=True)
    with open(os.path.join(app.settings_dir, "preferences.json"), "w") as f:
        json.dump({"schemaVersion": 2, "user": {"general.startup.showSplash": False, "general.startup.showConnectionManager": False,
                                                 "updates.autoCheck": False, "general.reports.offerAfterCrash": False,
                                                 **json.loads(os.environ.get("PREFS") or "{}")},
                   "workspaces": {}, "connections": {}}, f)
    app.start()
    try:
        wait_until(lambda: app.find_all("[data-stage=app]"), 30, what="the main window")
        app.keys(["Control", "n"])
        wait_until(lambda: app.find_all(".tazlo-sql-window .monaco-editor textarea"), 20, what="the editor")
        app.wait_frame()
        app.pointer_click(app.find(".tazlo-sql-window .monaco-editor .view-lines"))
        lags = []
        for _ in range(rounds):
            app.keys(["Control", "a"], ["Delete"])
            wait_until(lambda: app.execute(SHOWN) == "", 10, what="an empty editor")
            app.execute("window.__mut = {}; window.__kd = []; window.__gaps = []; window.__calls = {};"
                        "if (!window.__probe) { window.__probe = 1;"
                        " const h = window.webkit.messageHandlers.tazlo; const pm = h.postMessage.bind(h); window.__calls = {};"
                        " h.postMessage = (t) => { try { const c = JSON.parse(t).cmd; window.__calls[c] = (window.__calls[c] || 0) + 1; } catch (e) {} return pm(t); };"
                        " window.__mut = {}; new MutationObserver(ms => { for (const m of ms) { const t = m.target.nodeType === 1 ? m.target : m.target.parentElement; if (!t || t.closest('.monaco-editor')) continue; const k = (t.closest('[class]') || t).className.toString().slice(0, 60); window.__mut[k] = (window.__mut[k] || 0) + 1; } }).observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});"
                        " window.addEventListener('keydown', e => window.__kd.push(performance.now() - e.timeStamp), true);"
                        " let last = performance.now(); const f = () => { const n = performance.now(); if (n - last > 50) window.__gaps.push(Math.round(n - last)); last = n; requestAnimationFrame(f); }; requestAnimationFrame(f); }")
            start = time.monotonic()
            subprocess.run(["xdotool", "type", "--delay", "12", TEXT], check=True)
            sent = time.monotonic()
            wait_until(lambda: app.execute(SHOWN) == TEXT, 60, interval=0.005, what="the typed text")
            lags.append(round(time.monotonic() - sent, 3))
            typing = round(sent - start, 3)
            if os.environ.get("PROBE"):
                print(json.dumps(app.execute("const k = window.__kd; return {keys: k.length, maxQueue: Math.max(...k), meanQueue: k.reduce((a, b) => a + b, 0) / k.length, gaps: window.__gaps, calls: window.__calls, mut: window.__mut, anims: document.getAnimations().map(a => (a.animationName || a.transitionProperty || 'x') + '@' + (a.effect && a.effect.target ? (a.effect.target.className || a.effect.target.tagName) : '')).slice(0, 20), nodes: document.getElementsByTagName('*').length};")))
        print(json.dumps({"keys": len(TEXT), "delayMs": 12, "typingSeconds": typing, "lagAfterLastKeySeconds": lags}))
    finally:
        app.stop()


if __name__ == "__main__":
    main()
