"""End-to-end: Properties and Describe from the object list on the fixture
cluster. A right click on a table opens Properties; unlocking, editing the
comment and Preview… run it in a transaction that Commit keeps; Describe lists
the columns with their keys and filters them with Ctrl+F."""
import unittest

from fixture import ProfileCase, answer_guard, wait_answering_guard, tree_object
from ui_shell_test import Ide, env, psql
from webdriver import ELEMENT, wait_until

TABLE = "tazlo_e2e_props"
OWNER = "tazlo_e2e_props_owner"
NOTES = "tazloe2enotes"


class PropertiesTest(ProfileCase):
    app_class = Ide
    profile_id = "e2e-props"
    profile_name = "E2E Properties"
    folder_prefix = "tazlo-e2e-props-"

    @classmethod
    def prepare(cls):
        env("TAZLO_TEST_PG_PORT")
        psql(f"drop view if exists {NOTES}; drop table if exists {TABLE}; drop table if exists {OWNER};"
             f"create table {OWNER} (id int primary key);"
             f"create table {TABLE} (id int primary key, owner_id int references {OWNER}, note text default 'n');"
             f"create view {NOTES} as select d.description from pg_description d join pg_class c on c.oid = d.objoid"
             f" where c.relname = '{TABLE}' and d.objsubid = 0")

    @classmethod
    def cleanup(cls):
        psql(f"drop view if exists {NOTES}; drop table if exists {TABLE}; drop table if exists {OWNER}")

    def menu_item(self, app, label):
        items = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                    if app.text(i).strip() == label], 10, what=label)
        app.pointer_click(items[0])

    def open_table_menu(self, app):
        app.pointer_click(tree_object(app, "tables", TABLE), button=2)

    def button(self, app, scope, label):
        found = wait_until(lambda: app.execute(
            "return [...document.querySelectorAll(arguments[0] + ' button')].find(b => b.textContent.trim() === arguments[1]) || null;",
            scope, label), 10, what=f"the button {label}")
        return found[ELEMENT] if isinstance(found, dict) else found

    def maybe_run(self, app):
        answer_guard(app)

    def test_properties_preview_commit_and_describe(self):
        app = self.launch()
        self.open_table_menu(app)
        self.menu_item(app, "Properties")
        win = app.wait_for("[data-testid=properties-window]")
        wait_until(lambda: "owner_id" not in app.text(win) and TABLE in app.text(win) and "Statistics" in app.text(win), 15, what="the General tab")
        self.assertIn("Table", app.text(app.find(".tazlo-properties-caption")))
        app.screenshot("properties-1-general.png")
        app.pointer_click(app.find("[data-testid=properties-window] [role=tab][data-tab=constraints]"))
        wait_until(lambda: f"{TABLE}_owner_id_fkey" in app.text(app.find("[data-list=constraints]")), 15, what="the constraints list")
        app.screenshot("properties-1b-constraints.png")
        app.pointer_click(app.find("[data-testid=properties-window] [role=tab][data-tab=General]"))

        # typing at a locked field says where the typing went
        app.pointer_click(app.find("[data-testid=properties-window] [data-field=COMMENTS] span"))
        app.keys(["k"])
        hint = app.wait_text("[data-field=COMMENTS] .tazlo-prop-locked-hint", lambda t: "locked" in t, 10)
        self.assertIn("click the lock", hint)
        app.screenshot("properties-1c-locked-hint.png")
        app.pointer_click(app.find("[title='Editing locked — click to unlock']"))
        comments = app.wait_for("[data-field=COMMENTS] textarea")
        self.assertFalse(app.find_all(".tazlo-prop-locked-hint"))
        app.pointer_click(comments)
        app.type(comments, "kept by the preview")
        app.pointer_click(self.button(app, ".tazlo-dialog-footer", "Preview…"))
        self.maybe_run(app)
        wait_answering_guard(app, lambda: app.find_all("[data-testid=preview-dialog]"), 15, what="[data-testid=preview-dialog]")
        self.assertEqual(psql(f"select coalesce(obj_description('{TABLE}'::regclass, 'pg_class'), '')"), "")
        test = app.find("#preview-test")
        app.pointer_click(test)
        # plain letters only: what the test field runs sees the uncommitted comment
        app.type(test, f"table {NOTES}")
        app.keys(["Control", "Enter"])
        wait_until(lambda: "kept by the preview" in app.text(app.find(".tazlo-preview-result")), 15, what="the test result")
        app.screenshot("properties-2-preview.png")
        app.pointer_click(self.button(app, ".tazlo-dialog-footer", "Commit"))
        wait_until(lambda: "Changes applied." in app.text(app.find("[data-testid=properties-window]")), 15, what="Changes applied.")
        self.assertEqual(psql(f"select obj_description('{TABLE}'::regclass, 'pg_class')"), "kept by the preview")
        app.screenshot("properties-3-committed.png")

        # unlocked, a list's check runs at once: clearing Select revokes it
        app.pointer_click(app.find("[data-testid=properties-window] [role=tab][data-tab=privileges]"))
        box = app.wait_for("[data-list=privileges] input[aria-label='Select for postgres']", 15)
        app.pointer_click(box)
        self.maybe_run(app)
        wait_answering_guard(app, lambda: "Select updated." in app.text(app.find("[data-list=privileges]")), 15, what="Select updated.")
        acl = psql(f"select relacl::text from pg_class where relname = '{TABLE}'")
        self.assertRegex(acl, r"postgres=a?w?d?D?x?t?/postgres")
        self.assertNotIn("=r", acl)
        app.screenshot("properties-3b-privileges.png")
        app.keys(["Escape"])
        wait_until(lambda: not app.exists("[data-testid=properties-window]"), 10, what="the window closed")

        self.open_table_menu(app)
        self.menu_item(app, "Describe")
        describe = app.wait_for("[data-testid=describe-window]")
        wait_until(lambda: f"public.{OWNER}.id" in app.text(describe), 15, what="the foreign key")
        self.assertIn("3 of 3 columns", app.text(app.find(".tazlo-describe-status")))
        app.screenshot("properties-4-describe.png")
        app.pointer_click(app.find(".tazlo-describe-title"))
        app.keys(["Control", "f"])
        wait_until(lambda: "type=\"search\"" in (app.focused() or ""), 5, what="the filter focused")
        app.keys(*[[c] for c in "own"])
        wait_until(lambda: "1 of 3 columns" in app.text(app.find(".tazlo-describe-status")), 10, what="the filter")
        app.screenshot("properties-5-describe-filtered.png")
        app.pointer_click(self.button(app, ".tazlo-describe-header", "Open the Properties window"))
        app.wait_for("[data-testid=properties-window]")
        app.screenshot("properties-6-from-describe.png")


if __name__ == "__main__":
    unittest.main()
