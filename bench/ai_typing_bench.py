"""Scripted typing in bursts in a SQL window of the real executable, with the
stand-in engine: counts the /infill requests the engine receives per pause
in typing (one is the aim; the delay and the request id drop the others).
  bench/ai_typing.sh"""
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from webdriver import App, wait_until  # noqa: E402

BURSTS = ["SELECT ", "id, ", "name ", "FROM ", "pg_class ", "WHERE ", "relkind ", "= 'r' ", "ORDER BY ", "1 "]


def main():
    tmp = tempfile.mkdtemp(prefix="tazlo-bench-ai-")
    model = os.path.join(tmp, "coder.gguf")
    with open(model, "wb") as f:
        f.write(b"GGUF")
    record = os.path.join(tmp, "record.jsonl")
    script = os.path.join(tmp, "script.json")
    with open(script, "w") as f:
        json.dump({"infill": {"body": {"content": "x"}, "delay": 0.05}}, f)
    app = App(env={"TAZLO_STANDIN_RECORD": record, "TAZLO_STANDIN_SCRIPT": script})
    os.makedirs(app.settings_dir, exist_ok=True)
    with open(os.path.join(app.settings_dir, "preferences.json"), "w") as f:
        json.dump({"schemaVersion": 2, "user": {"general.startup.showSplash": False, "general.startup.showConnectionManager": False,
                                                 "updates.autoCheck": False, "general.reports.offerAfterCrash": False,
                                                 "ai.inline.enabled": True, "ai.model.path": model}, "workspaces": {}, "connections": {}}, f)
    app.start()
    try:
        wait_until(lambda: app.find_all("[data-stage=app]"), 30, what="the main window")
        app.keys(["Control", "n"])
        area = wait_until(lambda: app.find_all(".tazlo-sql-window .monaco-editor textarea"), 20, what="the editor")[0]
        app.wait_frame()
        app.pointer_click(app.find(".tazlo-sql-window .monaco-editor .view-lines"))

        def infills():
            try:
                with open(record) as f:
                    return sum(1 for line in f if '"/infill"' in line)
            except FileNotFoundError:
                return 0
        per_pause = []
        for burst in BURSTS:
            before = infills()
            app.type(area, burst)  # one key after the other, without a pause
            time.sleep(1.2)  # a pause: more than the 300 ms delay and the answer
            per_pause.append(infills() - before)
        print(json.dumps({"bursts": len(BURSTS), "keys": sum(map(len, BURSTS)), "infillPerPause": per_pause,
                          "total": sum(per_pause)}))
    finally:
        app.stop()


if __name__ == "__main__":
    main()
