"""End-to-end: the real executable starts the stand-in AI engine through the
page's command bridge, and no engine outlives the program, however the
program ends (the window manager closes the window, the page ends the
process, SIGTERM)."""
import json
import os
import signal
import tempfile
import time
import unittest

from webdriver import App, wait_until

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def ended(pid):
    """Gone, or a zombie that this container's PID 1 never reaps."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class AiEngineLifetime(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tazlo-e2e-ai-")
        self.record = os.path.join(self.tmp, "record.jsonl")
        self.script = os.path.join(self.tmp, "script.json")
        with open(self.script, "w") as f:
            json.dump({}, f)
        self.model = os.path.join(self.tmp, "coder.gguf")
        with open(self.model, "w") as f:
            f.write("GGUF")
        self.env = {"TAZLO_STANDIN_RECORD": self.record, "TAZLO_STANDIN_SCRIPT": self.script}

    def config(self):
        return {"modelPath": self.model, "threads": 0, "gpu": False, "context": 1024, "idleMinutes": 0}

    def start_engine(self, app):
        ok, status = app.invoke("ai_status", {"modelPath": self.model})
        self.assertTrue(ok, status)
        if status["state"] == "notInstalled":
            self.skipTest(status["message"])
        ok, result = app.invoke("ai_test", {"config": self.config()})
        self.assertTrue(ok, result)
        self.assertEqual(result["status"]["state"], "ready")
        with open(self.record) as f:
            starts = [json.loads(line) for line in f if '"argv"' in line]
        self.assertEqual(len(starts), 1)
        self.assertFalse(ended(starts[-1]["pid"]))
        return starts[-1]

    def test_no_engine_outlives_the_program(self):
        cases = ["window manager", "plugin:process|exit", "SIGTERM"]
        for how in cases:
            with self.subTest(how=how), App(env=self.env) as app:
                if os.path.exists(self.record):
                    os.remove(self.record)
                app.wait_ready()
                engine = self.start_engine(app)
                if how == "window manager":
                    app.screenshot("ai-engine-before-close.png")
                    app.wm_close()
                    self.assertEqual(app.exit_status(), 0)
                elif how == "SIGTERM":
                    os.kill(engine["ppid"], signal.SIGTERM)
                    self.assertEqual(app.exit_status(), 128 + signal.SIGTERM)
                else:
                    app.execute("setTimeout(() => window.__tazlo.invoke(arguments[0], arguments[1]), 20);",
                                how, {"code": 0})
                    self.assertEqual(app.exit_status(), 0)
                wait_until(lambda: ended(engine["pid"]), 5, what=f"the engine's end after {how}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
