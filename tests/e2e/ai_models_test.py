"""End-to-end: the model manager and inline suggestions on the real
executable, with the stand-in model hub and engine. A new user downloads the
suggestions model from Preferences › Code Completion › AI Tools, minimizes the
download to the tray chip, stops it and continues it from the partial file,
and finds it installed, chosen and tested; a file that fails its digest
check offers Try again. In a SQL window on the fixture cluster the engine's
grey text is accepted with Tab and Ctrl+Right and dropped with Esc, and a
connection under Production Protection stays silent until allowed; with AI features off the
suggestions button and Optimize with AI are gone and Alt+3 says why."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from fixture import env, save_profile
from webdriver import ELEMENT, App, WebDriverError, hold, slowdown, wait_until

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
HUB_FILES = os.path.join(os.environ.get("TAZLO_BUILD", os.path.join(ROOT, "build")), "ai-hub")
PROFILE_ID = "e2e-ai-models"
SUGGESTIONS = "qwen2.5-coder-1.5b-q8_0.gguf"
OPTIMIZER = "qwen2.5-coder-7b-instruct-q4_k_m.gguf"


class Ide(App):
    def status(self):
        return self.execute("const s = document.querySelector('[data-testid=status-text]'); return s ? s.textContent : '';")

    def button(self, scope, label, timeout=15):
        def find():
            for b in self.find_all(scope + " button"):
                if self.text(b).strip() == label:
                    return b
            return None
        return wait_until(find, timeout, what=f"the button {label}")

    def download_dialog(self):
        return self.execute(
            "const d = [...document.querySelectorAll('[role=dialog]')].find(e => (e.getAttribute('aria-label') || '').startsWith('Download the model of'));"
            "return d ? {title: d.getAttribute('aria-label'), text: d.textContent, state: d.querySelector('[data-download-state]').dataset.downloadState} : null;")

    def press_download(self, model):
        """Presses a model line's Download until its dialog shows: the page may still be
        scrolled back to its top by its own opening right after the press moved it."""
        for attempt in range(3):
            button = self.wait_for(f"[data-ai-model-line={model}] [data-ai-download={model}]", 15)
            wait_until(lambda: self.execute("arguments[0].scrollIntoView({block: 'center'});"
                                            "const r = arguments[0].getBoundingClientRect();"
                                            "return r.top >= 0 && r.bottom <= innerHeight;", {ELEMENT: button}),
                       10, what=f"the {model} model's Download in view")
            self.pointer_click(button)
            try:
                return wait_until(self.download_dialog, 10, what="the download dialog")
            except TimeoutError:
                if attempt == 2:
                    raise

    def wait_download(self, accept, what, timeout=60):
        return wait_until(lambda: (lambda d: d if d and accept(d) else None)(self.download_dialog()), timeout, what=what)

    def notices(self):
        return self.execute("return [...document.querySelectorAll('.tazlo-notice, [data-notice]')].map(e => e.textContent);")

    def model_text(self):
        return self.execute(
            "const lines = [...document.querySelectorAll('.tazlo-sql-window .monaco-editor .view-line')];"
            "lines.sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));"
            "return lines.map(l => { const c = l.cloneNode(true);"
            " c.querySelectorAll('.ghost-text-decoration, .ghost-text').forEach(g => g.remove());"
            " return c.textContent.replace(/\\u00a0/g, ' '); }).join('\\n');")

    def ghost(self):
        return self.execute(
            "return [...document.querySelectorAll('.tazlo-sql-window .monaco-editor .ghost-text-decoration, .tazlo-sql-window .monaco-editor .ghost-text')]"
            ".map(e => e.textContent).join('').replace(/\\u00a0/g, ' ');")

    def ask_until_ghost(self, area, expected, timeout=40):
        """The first request may find the engine loading: a pause after more typing asks again."""
        end = time.monotonic() + timeout * slowdown()
        while time.monotonic() < end:
            try:
                return wait_until(lambda: expected in self.ghost(), 6, what="the grey text")
            except TimeoutError:
                self.keys(["Space"], ["Backspace"])
        raise TimeoutError(f"no grey text {expected!r}; status {self.status()!r}")

    def open_ai_page(self):
        def focus():
            # a dialog that just closed may still hold the pointer for a frame
            try:
                self.pointer_click(self.find("[data-stage=app]"), 5, 5)
                return True
            except WebDriverError:
                return False
        wait_until(focus, 5, interval=0.2, what="a click into the window")
        self.keys(["Control", ","])
        self.wait_for(".tazlo-prefs-overlay [role=dialog]", 10)
        if not self.find_all("[data-tree-page='completion.ai']"):
            self.pointer_click(self.wait_for("[data-tree-category='completion']"))
        self.pointer_click(self.wait_for("[data-tree-page='completion.ai']"))
        page = self.wait_for("[data-page='completion.ai']")
        # the dialog scrolls a page it has just shown to its top in the next frame:
        # a press scrolled to a line before then would meet the line gone again
        self.wait_frame()
        return page


class AiModelsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        port = os.environ.get("AI_HUB_PORT")
        if not port or not os.path.exists(os.path.join(HUB_FILES, "hub.crt")):
            raise unittest.SkipTest("the test build's model hub is not set up: run under scripts/test")
        cls.tmp = tempfile.mkdtemp(prefix="tazlo-e2e-ai-models-")
        # the hub serves copies, so that a test can spoil one
        cls.hub_root = os.path.join(cls.tmp, "hub")
        os.makedirs(cls.hub_root)
        for name in (SUGGESTIONS, OPTIMIZER):
            shutil.copy(os.path.join(HUB_FILES, name), cls.hub_root)
        portfile = os.path.join(cls.tmp, "hub.port")
        cls.hub = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tests", "ai", "hub_standin.py"), cls.hub_root,
             os.path.join(HUB_FILES, "hub.crt"), os.path.join(HUB_FILES, "hub.key"), portfile],
            env=dict(os.environ, TAZLO_HUB_PORT=port))
        try:
            wait_until(lambda: os.path.exists(portfile) or cls.hub.poll() is not None, 10, what="the stand-in hub")
        finally:
            if not os.path.exists(portfile):
                # a class that fails to set up is not torn down: the hub would keep the port of the next run
                cls.hub.terminate()
                cls.hub.wait(5)
        if not os.path.exists(portfile):
            raise RuntimeError(f"the stand-in hub did not start (status {cls.hub.returncode})")
        cls.script = os.path.join(cls.tmp, "engine-script.json")
        cls.record = os.path.join(cls.tmp, "engine-record.jsonl")
        cls.set_script({"infill": {"body": {"content": "id, name FROM pg_namespace"}}, "chat": {"lines": ["OK"]}})
        cls.root = os.path.join(cls.tmp, "app")
        save_profile(Ide, cls.root, PROFILE_ID, "E2E AI")

    @classmethod
    def tearDownClass(cls):
        cls.hub.terminate()
        cls.hub.wait(5)
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def set_script(cls, script):
        with open(cls.script + ".tmp", "w") as f:
            json.dump(script, f)
        os.replace(cls.script + ".tmp", cls.script)

    def hub_requests(self):
        try:
            with open(os.path.join(self.hub_root, "requests.jsonl")) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def infills(self):
        try:
            with open(self.record) as f:
                return [r for r in map(json.loads, f) if r.get("path") == "/infill"]
        except FileNotFoundError:
            return []

    def saved_preferences(self, app):
        with open(os.path.join(app.settings_dir, "preferences.json")) as f:
            return json.load(f)["user"]

    def start_app(self):
        app = Ide(folder=self.root, env={"TAZLO_STANDIN_SCRIPT": self.script, "TAZLO_STANDIN_RECORD": self.record})
        path = os.path.join(app.settings_dir, "preferences.json")
        os.makedirs(app.settings_dir, exist_ok=True)
        with open(path, "w") as f:
            json.dump({"schemaVersion": 2, "user": {"general.startup.showSplash": False, "general.reports.offerAfterCrash": False,
                                                     "updates.autoCheck": False}, "workspaces": {},
                       # the connection is under Production Protection
                       "connections": {PROFILE_ID: {"connection.environment": "production"}}}, f)
        app.start()
        self.addCleanup(app.stop, True)
        app.connect_saved()
        ok, settings = app.invoke("build_settings")
        self.assertTrue(ok, settings)
        if settings.get("aiHub") != f"https://127.0.0.1:{os.environ['AI_HUB_PORT']}":
            self.skipTest(f"the build aims at {settings.get('aiHub')}, not the stand-in hub")
        return app

    def test_download_install_and_suggest(self):
        app = self.start_app()

        # Preferences › Code Completion › AI Tools: the engine panel and the model lines
        page = app.open_ai_page()
        line = app.wait_for("[data-ai-model-line=suggestions] [data-ai-download=suggestions]", 15)
        wait_until(lambda: "Not installed" in app.text(app.find("[data-ai-model-line=suggestions]")), 10, what="the model line")
        self.assertIn("Engine", app.text(page))
        app.screenshot("ai-models-1-ai-tools-page.png")

        # Download, then Minimize to the tray chip
        app.press_download("suggestions")
        d = app.wait_download(lambda d: "%" in d["text"], "the download's progress")
        self.assertEqual(d["title"], "Download the model of AI suggestions")
        self.assertIn("Qwen2.5-Coder 1.5B", d["text"])
        self.assertIn("~/.local/share/tazlo/models", d["text"])
        app.screenshot("ai-models-2-download-dialog.png")
        app.pointer_click(app.button("[role=dialog][aria-label^='Download the model']", "Minimize"))
        chip = app.wait_for("[data-ai-chip=suggestions]")
        self.assertIn("AI suggestions model", app.text(chip))
        self.assertIsNone(app.download_dialog())
        # Preferences closes without changes; the chip stays in the status bar
        app.pointer_click(app.button(".tazlo-prefs-overlay", "Cancel"))
        wait_until(lambda: not app.find_all(".tazlo-prefs-overlay"), 5, what="Preferences to close")
        app.screenshot("ai-models-3-tray-chip.png")

        # the chip shows the dialog again; Cancel stops where it is
        app.pointer_click(app.find("[data-ai-chip=suggestions] button[title='Show the download']"))
        app.pointer_click(app.button("[role=dialog][aria-label^='Download the model']", "Cancel"))
        d = app.wait_download(lambda d: d["state"] == "cancelled", "the stopped download", 30)
        self.assertIn("Stopped at ", d["text"])
        self.assertIn("Continue goes on from there.", d["text"])
        app.screenshot("ai-models-4-stopped.png")

        # Continue asks the hub for the rest only
        before = len(self.hub_requests())
        app.pointer_click(app.button("[role=dialog][aria-label^='Download the model']", "Continue"))
        d = app.wait_download(lambda d: d["state"] == "done", "the installed model", 90)
        ranges = [r["range"] for r in self.hub_requests()[before:]]
        self.assertTrue(ranges and ranges[0] and ranges[0] != "bytes=0-", ranges)
        installed = os.path.join(app.data, "tazlo", "models", SUGGESTIONS)
        self.assertIn(f"Installed: {installed}. AI suggestions can be used now.", d["text"])
        app.screenshot("ai-models-5-installed.png")

        # installed, chosen, turned on and tested
        notice = wait_until(lambda: next((n for n in app.notices() if "AI suggestions are ready" in n), None), 60, what="the ready notice")
        self.assertIn("Qwen2.5-Coder 1.5B was installed, turned on and tested.", notice)
        app.screenshot("ai-models-6-ready-notice.png")
        wait_until(lambda: self.saved_preferences(app).get("ai.model.path") == installed, 10, what="ai.model.path in preferences.json")
        self.assertIs(self.saved_preferences(app).get("ai.inline.enabled"), True)
        app.pointer_click(app.button("[role=dialog][aria-label^='Download the model']", "Close"))

        # a file that fails its digest check: The download failed, Try again
        with open(os.path.join(self.hub_root, OPTIMIZER), "r+b") as f:
            f.seek(100)
            f.write(b"spoiled")
        app.open_ai_page()
        app.press_download("optimizer")
        d = app.wait_download(lambda d: d["state"] == "failed", "the failed download", 60)
        self.assertIn("The download failed.", d["text"])
        app.button("[role=dialog][aria-label^='Download the model']", "Try again")
        app.screenshot("ai-models-7-wrong-digest.png")
        # the hub's file is right again: Try again installs it and the test answers OK
        shutil.copy(os.path.join(HUB_FILES, OPTIMIZER), self.hub_root)
        app.pointer_click(app.button("[role=dialog][aria-label^='Download the model']", "Try again"))
        app.wait_download(lambda d: d["state"] == "done", "the optimizer model", 60)
        notice = wait_until(lambda: next((n for n in app.notices() if "The AI query optimizer is ready" in n), None), 60, what="the optimizer's ready notice")
        self.assertIn("Qwen2.5-Coder 7B Instruct", notice)
        app.pointer_click(app.button("[role=dialog][aria-label^='Download the model']", "Close"))
        app.pointer_click(app.button(".tazlo-prefs-overlay", "Cancel"))
        wait_until(lambda: not app.find_all(".tazlo-prefs-overlay"), 5, what="Preferences to close")

        # a SQL window: grey text from the engine, Tab takes it
        app.keys(["Control", "n"])
        area = app.wait_for(".tazlo-sql-window .monaco-editor textarea", 20)
        app.click(app.find(".tazlo-sql-window .monaco-editor .view-lines"))
        app.type(area, "SELECT ")
        # a protected connection stays silent until suggestions are allowed there
        asked = len(self.infills())
        hold(2, "no infill asked")
        self.assertEqual(len(self.infills()), asked)
        self.assertEqual(app.ghost(), "")
        app.open_ai_page()
        app.pointer_click(app.wait_for("[data-field='ai.inline.protected']"))
        app.pointer_click(app.button(".tazlo-prefs-overlay", "OK"))
        wait_until(lambda: not app.find_all(".tazlo-prefs-overlay"), 5, what="Preferences to close")
        app.click(app.find(".tazlo-sql-window .monaco-editor .view-lines"))
        app.keys(["End"])
        app.ask_until_ghost(area, "id, name FROM pg_namespace")
        self.assertGreater(len(self.infills()), asked)
        app.screenshot("ai-models-8-grey-text.png")
        self.set_script({"infill": {"body": {"content": " WHERE nspname = 'public'"}}, "chat": {"lines": ["OK"]}})
        app.keys(["Tab"])
        wait_until(lambda: app.model_text() == "SELECT id, name FROM pg_namespace", 10, what="the accepted suggestion")

        # typing on asks anew; Esc drops the grey text
        app.ask_until_ghost(area, "WHERE nspname = 'public'")
        app.keys(["Escape"])
        wait_until(lambda: app.ghost() == "", 5, what="the grey text to go")
        self.assertEqual(app.model_text(), "SELECT id, name FROM pg_namespace")

        # Ctrl+Right takes its next word only
        self.set_script({"infill": {"body": {"content": "WHERE nspname = 'public'"}}, "chat": {"lines": ["OK"]}})
        app.keys(["Space"])
        app.ask_until_ghost(area, "WHERE nspname = 'public'")
        app.keys(["Control", "ArrowRight"])
        try:
            wait_until(lambda: app.model_text().rstrip() == "SELECT id, name FROM pg_namespace WHERE" and "WHERE" not in app.ghost(), 10, what="the next word taken")
        except TimeoutError:
            raise AssertionError(f"text {app.model_text()!r}, grey {app.ghost()!r}") from None

        # the window's own switch turns them off here only
        button = app.wait_for("[data-ai-suggestions]")
        self.assertEqual(app.execute("return document.querySelector('[data-ai-suggestions]').getAttribute('aria-pressed')"), "true")
        app.pointer_click(button)
        wait_until(lambda: app.execute("return document.querySelector('[data-ai-suggestions]').getAttribute('aria-pressed')") == "false", 5, what="the button's state")
        count = len(self.infills())
        app.click(app.find(".tazlo-sql-window .monaco-editor .view-lines"))
        app.keys(["End"])
        app.type(area, "x ")
        hold(1.5, "no infill asked")
        self.assertEqual(len(self.infills()), count)
        app.pointer_click(app.find("[data-ai-suggestions]"))

        # the engine panel's Test runs a sample suggestion
        app.open_ai_page()
        app.execute("document.querySelector('[data-panel=aiEngine]').scrollIntoView({block: 'start'});")
        app.wait_frame()
        app.pointer_click(app.button("[data-panel=aiEngine]", "Test"))
        try:
            panel = wait_until(lambda: (lambda t: t if "Test suggestion" in t else None)(app.text(app.find("[data-panel=aiEngine]"))), 30, what="the test's result")
        except TimeoutError:
            shown = app.text(app.find("[data-panel=aiEngine]"))
            status = app.execute("const s = document.querySelector('[data-testid=preferences-status]'); return s ? s.textContent : null;")
            raise AssertionError(f"panel {shown!r}, status {status!r}") from None
        self.assertIn("State", panel)
        self.assertIn("Running", panel)
        self.assertIn("None found: suggestions run on the processor.", panel)
        app.execute("document.querySelector('[data-panel=aiEngine]').scrollIntoView({block: 'start'});")
        app.screenshot("ai-models-10-engine-test.png")

        # a changed engine setting restarts the engine with it
        app.fill(app.wait_for("[data-field='ai.engine.threads']"), "3")
        app.pointer_click(app.button(".tazlo-prefs-overlay", "OK"))
        wait_until(lambda: not app.find_all(".tazlo-prefs-overlay"), 5, what="Preferences to close")
        app.click(app.find(".tazlo-sql-window .monaco-editor .view-lines"))
        app.keys(["End"], ["Space"])
        wait_until(lambda: app.status() == "AI suggestions: loading the model…", 15, what="the loading message")
        app.ask_until_ghost(area, "WHERE nspname = 'public'")
        with open(self.record) as f:
            starts = [r["argv"] for r in map(json.loads, f) if "argv" in r and SUGGESTIONS in " ".join(r["argv"])]
        self.assertIn("--threads", starts[-1])
        self.assertEqual(starts[-1][starts[-1].index("--threads") + 1], "3")

        # AI features off: button, Optimize with AI and the panel go; Alt+3 says why
        app.open_ai_page()
        app.pointer_click(app.find("[data-field='ai.features.enabled']"))
        wait_until(lambda: not app.find_all("[data-panel=aiEngine]"), 5, what="the engine panel to go")
        self.assertFalse(app.find_all("[data-pref='ai.inline.enabled']"))
        app.pointer_click(app.button(".tazlo-prefs-overlay", "OK"))
        wait_until(lambda: not app.find_all(".tazlo-prefs-overlay"), 5, what="Preferences to close")
        wait_until(lambda: not app.find_all("[data-ai-suggestions]"), 5, what="the suggestions button to go")
        self.assertFalse(app.find_all(".tazlo-sql-toolbar [data-command='editor.optimizeAi']"))
        app.click(app.find(".tazlo-sql-window .monaco-editor .view-lines"))
        app.keys(["Alt", "3"])
        wait_until(lambda: app.status() == "AI Assistant is turned off (Preferences › Code Completion › AI Tools › Features).", 5, what="the off message")
        app.screenshot("ai-models-9-features-off.png")
        self.assertIs(self.saved_preferences(app).get("ai.features.enabled"), False)


if __name__ == "__main__":
    unittest.main(verbosity=2)
