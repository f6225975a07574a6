"""The real window: "Add" to boxes painted for 100 and 500 tables with about
1.5 foreign keys each, and frame times while panning at 500. Prints JSON.
Runs from tests/e2e (it uses the end-to-end harness)."""
import json
import shutil
import sys
import tempfile
import time

sys.path.insert(0, ".")
from design_test import Designer  # noqa: E402
from fixture import save_profile  # noqa: E402
from ui_shell_test import psql  # noqa: E402
from webdriver import wait_until  # noqa: E402


def schema_sql(name, n):
    parts = [f"drop schema if exists {name} cascade; create schema {name};",
             f"create table {name}.t0000 (id int primary key, a_id int, b_id int, name text, created int);"]
    for i in range(1, n):
        b = f" references {name}.t{(i * 7) % i:04}" if i % 2 == 0 else ""
        parts.append(f"create table {name}.t{i:04} (id int primary key, a_id int references {name}.t{i // 2:04}, b_id int{b}, name text, created int);")
    return "\n".join(parts)


def main():
    root = tempfile.mkdtemp(prefix="tazlo-bench-erd-")
    result = {}
    try:
        for n in (100, 500):
            psql(schema_sql(f"tazlo_bench_erd{n}", n))
        save_profile(lambda folder: Designer(folder), root, "bench-erd", "Bench ERD")
        app = Designer(root)
        app.start()
        try:
            app.connect_saved()
            for n in (100, 500):
                app.main_menu("Tools", "session.erDiagram")
                win = "[data-testid=er-diagram]"
                wait_until(lambda: app.execute("return [...document.querySelectorAll(arguments[0])].some(w => w.offsetParent)", win), 15)
                sel = app.execute("return [...document.querySelectorAll(arguments[0] + ' select')].find(s => s.offsetParent)", win)
                app.execute("const s = arguments[0]; const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;"
                            "wait = () => { if (![...s.options].some(o => o.value === arguments[1])) return setTimeout(wait, 50);"
                            "set.call(s, arguments[1]); s.dispatchEvent(new Event('change', {bubbles: true})); }; wait();", sel, f"tazlo_bench_erd{n}")
                time.sleep(0.5)
                app.pointer_click(app.button("Add Tables…", win))
                app.pointer_click(app.wait_for(".tazlo-design-picker-all input"))
                add = app.button(f"Add {n}", ".tazlo-dialog")
                t = time.monotonic()
                app.pointer_click(add)
                # boxes outside the view are not drawn: painted means the progress text has gone and boxes stand
                wait_until(lambda: app.execute(
                    "return [...document.querySelectorAll('.react-flow__node-erTable')].some(e => e.offsetParent)"
                    " && ![...document.querySelectorAll('[data-testid=er-diagram] .tazlo-design-progress')].some(p => p.offsetParent && p.textContent)"),
                    60, interval=0.01)
                app.wait_frame()
                result[f"addToPaint{n}Ms"] = round((time.monotonic() - t) * 1000, 1)
            # frame times while panning the 500-table diagram by dragging its background (boxes deselected first)
            pane = app.execute("return [...document.querySelectorAll('.react-flow__pane')].find(p => p.offsetParent)")
            r = app.rect(list(pane.values())[0])
            x0, y0 = int(r["x"] + 8), int(r["y"] + 8)
            app.pointer_click_at(x0, y0)
            time.sleep(0.3)
            app.execute("window.__erdFrames = []; let last = performance.now();"
                        "const step = (now) => { window.__erdFrames.push(now - last); last = now; if (window.__erdFrames.length < 400) requestAnimationFrame(step); };"
                        "requestAnimationFrame(step);")
            moves = [{"type": "pointerMove", "duration": 25, "origin": "viewport", "x": x0 + 6 * i, "y": y0 + 3 * i} for i in range(1, 81)]
            app.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
                {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x0, "y": y0}, {"type": "pointerDown", "button": 0},
                *moves, {"type": "pointerUp", "button": 0}]}]})
            app.cmd("DELETE", "/actions")
            frames = app.execute("const f = window.__erdFrames.slice(2); window.__erdFrames = [1e9]; return f;")
            frames.sort()
            result["panFrameMedianMs500"] = round(frames[len(frames) // 2], 1)
            result["panFrameP95Ms500"] = round(frames[int(len(frames) * 0.95)], 1)
        finally:
            app.stop()
    finally:
        for n in (100, 500):
            psql(f"drop schema if exists tazlo_bench_erd{n} cascade")
        shutil.rmtree(root, ignore_errors=True)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
