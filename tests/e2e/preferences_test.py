"""End-to-end: preferences.json written and read back through the real
executable's command bridge, as the interface's store does it."""
import json
import os
import unittest

from webdriver import App, wait_until


class PreferencesFileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App()
        cls.app.start()
        # The bridge is there once the interface's first script has run.
        wait_until(lambda: cls.app.execute("return !!(window.__tazlo && window.__tazlo.invoke)"), 15,
                   what="the command bridge")
        cls.config = os.path.join(cls.app.appdata, "tazlo", "config")
        cls.path = os.path.join(cls.config, "preferences.json")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_round_trip(self):
        app = self.app
        # The first start has no file; the folder is created on the way.
        ok, loaded = app.invoke("load_preferences")
        self.assertTrue(ok, loaded)
        self.assertEqual(loaded, {"path": self.path, "content": None})
        self.assertTrue(os.path.isdir(self.config))

        doc = {"schemaVersion": 2,
               "user": {"editor.tab.size": 2, "dbPassword": "hunter2"},
               "workspaces": {},
               "connections": {"c1": {"sql.fetch.pageSize": 50, "nested": [{"apiToken": "t", "keep": 1}]}}}
        self.assertEqual(app.invoke("save_preferences", {"content": json.dumps(doc)}), (True, None))
        want = {"schemaVersion": 2, "user": {"editor.tab.size": 2}, "workspaces": {},
                "connections": {"c1": {"sql.fetch.pageSize": 50, "nested": [{"keep": 1}]}}}
        with open(self.path) as f:
            on_disk = f.read()
        self.assertEqual(on_disk, json.dumps(want, indent=2))
        self.assertNotIn("hunter2", on_disk)
        self.assertFalse(os.path.exists(self.path + ".tmp"))
        self.assertEqual(app.invoke("load_preferences"), (True, {"path": self.path, "content": on_disk}))

        # A refused save leaves the file as it was.
        self.assertEqual(app.invoke("save_preferences", {"content": "[1,2]"}),
                         (False, "Refusing to save preferences that are not a JSON object."))
        ok, message = app.invoke("save_preferences", {"content": "{"})
        self.assertFalse(ok)
        self.assertTrue(message.startswith("Refusing to save invalid preferences JSON: "), message)
        with open(self.path) as f:
            self.assertEqual(f.read(), on_disk)

    def test_backup_and_document_folder(self):
        app = self.app
        ok, copy = app.invoke("backup_preferences", {"content": "{not json"})
        self.assertTrue(ok, copy)
        self.assertEqual(os.path.dirname(copy), self.config)
        self.assertRegex(os.path.basename(copy), r"^preferences\.corrupt-\d{8}-\d{6}\.json$")
        with open(copy) as f:
            self.assertEqual(f.read(), "{not json")

        # The interface makes its default folders at the first start.
        root = os.path.join(app.home, "Documents", "Tazlo IDE for PostgreSQL")
        made = os.path.join(root, "SQL")
        wait_until(lambda: os.path.isdir(made), 10, what="the default SQL folder")
        self.assertEqual(app.invoke("create_folder", {"path": made}), (False, f"{made} already exists."))
        folder = os.path.join(root, "Scratch")
        self.assertEqual(app.invoke("create_folder", {"path": folder}), (True, None))
        self.assertTrue(os.path.isdir(folder))
        self.assertEqual(app.invoke("create_folder", {"path": folder}), (False, f"{folder} already exists."))


if __name__ == "__main__":
    unittest.main(verbosity=2)
