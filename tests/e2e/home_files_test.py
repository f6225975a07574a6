"""End-to-end: the Home page's files in the real executable. SQL files opened
with File › Open are listed newest first; a pin survives a restart of the
program; a pinned file deleted meanwhile says "File not found"; a row opens
its file on a click and on Enter; Name sorts and a third click restores the
list's order."""
import json
import os
import shutil
import tempfile
import unittest

from fixture import env, save_profile
from sql_files_test import Files
from webdriver import ELEMENT, wait_until

PROFILE_ID = "e2e-home-files"


class Home(Files):
    def open_home(self):
        self.pointer_click(self.find(".tazlo-titlebar-home"))
        self.wait_for(".tazlo-home[aria-label=Home] .tazlo-home-rail", 10)

    def home_rows(self):
        return self.execute("return [...document.querySelectorAll('.tazlo-home [data-home-file]')]"
                            ".map(r => [r.dataset.homeFile, r.title, r.querySelector('.tazlo-home-file-time').textContent]);")

    def paths(self):
        return [r[0] for r in self.home_rows()]

    def open_file(self, path):
        self.keys(["Control", "o"])
        self.native_dialog("Open", path)
        wait_until(lambda: self.status() == f"Opened {path}", 15, what=f"{path} opened")

    def pin(self, path):
        button = self.find(f".tazlo-home [data-home-pin='{path}']")
        self.assertTitle(button, "Pin (it stays in Pinned)")
        self.pointer_click(button)
        wait_until(lambda: self.execute("return arguments[0].title", {ELEMENT: button}) == "Unpin", 5, what=f"{path} pinned")

    def assertTitle(self, element, title):
        got = self.execute("return arguments[0].title", {ELEMENT: element})
        if got != title:
            raise AssertionError(f"title {got!r}, not {title!r}")

    def pinned_on_disk(self):
        text = self.settings("pinned-files.json")
        return json.loads(text)["files"] if text else None

    def tab_titles(self):
        return self.execute("return [...document.querySelectorAll('[data-window-tab]')].map(t => t.textContent)")


class HomeFilesTest(unittest.TestCase):
    def setUp(self):
        env("DISPLAY")
        self.folder = tempfile.mkdtemp(prefix="tazlo-e2e-home-")
        self.addCleanup(lambda: os.environ.get("KEEP_E2E") or shutil.rmtree(self.folder, ignore_errors=True))
        save_profile(Home, self.folder, PROFILE_ID, "E2E Home")
        self.work = os.path.join(self.folder, "work")
        os.makedirs(self.work)
        self.files = {}
        for name in ("report 10.sql", "report 9.sql", "old.sql"):
            path = os.path.join(self.work, name)
            with open(path, "w") as f:
                f.write(f"select '{name}' as file\n")
            self.files[name] = path

    def test_recent_and_pinned_files(self):
        r10, r9, old = self.files["report 10.sql"], self.files["report 9.sql"], self.files["old.sql"]
        app = Home(folder=self.folder)
        app.start()
        self.addCleanup(app.stop, True)
        app.connect_saved()
        for path in (old, r9, r10):
            app.open_file(path)

        # the title bar's Home button: the recent files, newest first, each with its time
        app.open_home()
        wait_until(lambda: app.paths() == [r10, r9, old], 10, what="the recent files on the Home page")
        wait_until(lambda: all(r[2] for r in app.home_rows()), 10, what="the modification times")
        self.assertIn("SQL Worksheet", app.text(app.find(f".tazlo-home [data-home-file='{r10}']")))
        app.screenshot("home-files-1-recent.png")

        # Name sorts with numbers in order; a second click reverses, a third restores the list
        name = app.find(".tazlo-home [data-sort=name]")
        app.pointer_click(name)
        wait_until(lambda: app.paths() == [old, r9, r10], 5, what="sorted by name")
        app.pointer_click(name)
        wait_until(lambda: app.paths() == [r10, r9, old], 5, what="sorted by name, reversed")
        app.pointer_click(name)
        wait_until(lambda: app.paths() == [r10, r9, old], 5, what="the list's own order")
        self.assertEqual(app.execute("return document.querySelector('.tazlo-home [data-sort=name]').closest('th').getAttribute('aria-sort')"), "none")

        # two pins, kept on disk newest first; the Pinned filter lists them
        app.pin(old)
        app.pin(r9)
        wait_until(lambda: app.pinned_on_disk() == [r9, old], 5, what="pinned-files.json")
        app.pointer_click(app.find(".tazlo-home [data-home-filter=pinned]"))
        wait_until(lambda: app.paths() == [r9, old], 5, what="the pinned files")
        app.screenshot("home-files-2-pinned.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists(".tazlo-home[aria-label=Home]"), 5, what="the Home page to close")
        app.stop(keep=True)

        # meanwhile one pinned file goes away; the program starts again
        os.remove(r9)
        again = Home(folder=self.folder)
        again.start()
        self.addCleanup(again.stop, True)
        again.connect_saved()
        again.open_home()
        again.pointer_click(again.find(".tazlo-home [data-home-filter=pinned]"))
        wait_until(lambda: again.paths() == [r9, old], 10, what="the pins after a restart")
        wait_until(lambda: dict((p, (t, m)) for p, t, m in again.home_rows())[r9] == ("File not found", ""), 10,
                   what="the missing file's tool-tip")
        wait_until(lambda: dict((p, m) for p, _, m in again.home_rows())[old] != "", 10, what="the kept file's time")
        again.screenshot("home-files-3-pinned-after-restart.png")

        # a click on a pinned row opens its file and closes the Home page
        again.pointer_click(again.find(f".tazlo-home [data-home-file='{old}'] .tazlo-home-file-folder"))
        wait_until(lambda: again.status() == f"Opened {old}", 15, what="old.sql opened from the Home page")
        wait_until(lambda: not again.exists(".tazlo-home[aria-label=Home]"), 5, what="the Home page to close")
        wait_until(lambda: again.model_text() == "select 'old.sql' as file\n" or again.model_text() == "select 'old.sql' as file",
                   15, what="old.sql's text")
        again.screenshot("home-files-4-opened.png")

        # the recent list keeps its files; Enter on a row opens it too
        again.open_home()
        wait_until(lambda: again.paths()[:2] == [old, r10], 10, what="old.sql first among the recent files")
        again.execute("document.querySelector(arguments[0]).focus();", f".tazlo-home [data-home-file='{r10}']")
        again.keys(["Enter"])
        wait_until(lambda: again.status() == f"Opened {r10}", 15, what="report 10.sql opened with Enter")
        self.assertEqual(sum("report 10.sql" in t for t in again.tab_titles()), 1, again.tab_titles())

        # unpinning from the list empties Pinned after the missing file goes too
        again.open_home()
        again.pointer_click(again.find(".tazlo-home [data-home-filter=pinned]"))
        for path in (r9, old):
            button = again.find(f".tazlo-home [data-home-pin='{path}']")
            again.pointer_click(button)
        wait_until(lambda: again.exists(".tazlo-home [data-home-files-empty]"), 5, what="an empty Pinned list")
        self.assertEqual(again.text(again.find(".tazlo-home [data-home-files-empty]")),
                         "No pinned files. Pin a recent file with its pin button.")
        wait_until(lambda: again.pinned_on_disk() == [], 5, what="no pins on disk")


if __name__ == "__main__":
    unittest.main(verbosity=2)
