"""End-to-end: the create dialog and the Privileges window on the fixture
cluster. Create New › Table on the Tables group opens the dialog; Preview…
runs it in a transaction that Roll back undoes, then Create makes the table,
which the object list shows. Tools › Privileges grants SELECT on a table to a
role by a click on its cell and Apply, seen from psql."""
import unittest

from fixture import ProfileCase, answer_guard, wait_answering_guard
from ui_shell_test import Ide, env, psql
from webdriver import ELEMENT, wait_until

# plain letters: what the keyboard types into the dialog and the pickers
MADE = "tazloe2emade"
GRANTED = "tazloe2egranted"
ROLE = "tazloe2egrantee"
DRAFT = "tazloe2edraft"


class CreatePrivilegesTest(ProfileCase):
    app_class = Ide
    profile_id = "e2e-create"
    profile_name = "E2E Create"
    folder_prefix = "tazlo-e2e-create-"

    @classmethod
    def prepare(cls):
        env("TAZLO_TEST_PG_PORT")
        cls.cleanup()
        psql(f"create role {ROLE}; create table {GRANTED} (id int)")

    @classmethod
    def cleanup(cls):
        psql(f"drop table if exists {MADE}; drop table if exists {GRANTED}; drop role if exists {ROLE}")

    def menu_item(self, app, label):
        items = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                    if app.text(i).strip() == label], 10, what=label)
        app.pointer_click(items[-1])

    def button(self, app, scope, label):
        found = wait_until(lambda: app.execute(
            "return [...document.querySelectorAll(arguments[0] + ' button')].reverse()"
            ".find(b => b.textContent.trim() === arguments[1] && !b.disabled) || null;", scope, label), 10, what=f"the button {label}")
        return found[ELEMENT] if isinstance(found, dict) else found

    def maybe_run(self, app):
        answer_guard(app)

    def table_exists(self):
        return psql(f"select count(*) from pg_class where relname = '{MADE}'") == "1"

    def test_escape_in_a_type_list_and_the_add_button(self):
        app = self.launch()
        app.pointer_click(app.wait_for("[data-group=tables]:not([data-schema]) > button", 30), button=2)
        self.menu_item(app, "Create New")
        self.menu_item(app, "Table…")
        app.wait_for("[data-testid=create-dialog][data-form=tables]")
        app.pointer_click(app.find("#create-name"))
        app.type(app.find("#create-name"), DRAFT)
        app.pointer_click(app.find("[data-testid=create-dialog] [role=tab][data-tab=columns]"))
        kind = app.wait_for("[data-grid=columns] input[aria-label='Type of row 1']")
        app.pointer_click(kind)
        app.keys(["Control", "a"], ["Backspace"], *[[c] for c in "int"])
        app.wait_for("[data-grid=columns] [role=listbox] [role=option]", 10)
        app.screenshot("create-type-list.png")
        # the first Escape closes the list only
        app.keys(["Escape"])
        wait_until(lambda: not app.exists("[data-grid=columns] [role=listbox]"), 5, what="the list closed")
        self.assertTrue(app.exists("[data-testid=create-dialog]"))
        # the next asks before it throws the columns away; Keep Editing keeps them
        app.keys(["Escape"])
        keep = self.button(app, ".tazlo-dialog-footer", "Keep Editing")
        app.screenshot("create-discard-question.png")
        app.pointer_click(keep)
        wait_until(lambda: app.execute("return document.querySelector(\"[data-grid=columns] input[aria-label='Type of row 1']\")?.value") == "int", 5, what="the column kept")
        # a real click in the middle of Add adds a row, even with the grid scrolled sideways
        app.execute("const s = document.querySelector('.tazlo-create-grid-scroll'); if (s) s.scrollLeft = 40;")
        rows = len(app.find_all("[data-grid=columns] tbody tr"))
        app.pointer_click(self.button(app, "[data-grid=columns]", "Add"))
        wait_until(lambda: len(app.find_all("[data-grid=columns] tbody tr")) == rows + 1, 5, what="a row added")
        app.screenshot("create-row-added.png")
        app.pointer_click(self.button(app, ".tazlo-dialog-footer", "Cancel"))
        app.pointer_click(self.button(app, ".tazlo-dialog-footer", "Discard"))
        wait_until(lambda: not app.exists("[data-testid=create-dialog]"), 5, what="the dialog closed")
        self.assertEqual(psql(f"select count(*) from pg_class where relname = '{DRAFT}'"), "0")

    def test_create_a_table_then_grant_select(self):
        app = self.launch()

        # Create New › Table from the Tables group's menu
        app.pointer_click(app.wait_for("[data-group=tables]:not([data-schema]) > button", 30), button=2)
        self.menu_item(app, "Create New")
        self.menu_item(app, "Table…")
        dialog = app.wait_for("[data-testid=create-dialog][data-form=tables]")
        name = app.find("#create-name")
        app.pointer_click(name)
        app.type(name, MADE)
        wait_until(lambda: app.text(app.find(".tazlo-create-header")).endswith(f".{MADE}"), 5, what="the header")
        app.screenshot("create-1-general.png")
        app.pointer_click(app.find("[data-testid=create-dialog] [role=tab][data-tab=columns]"))
        app.wait_for("[data-grid=columns] input[aria-label='Name of row 1']")
        app.screenshot("create-2-columns.png")
        app.pointer_click(app.find("[data-testid=create-dialog] [role=tab][data-tab=SQL]"))
        sql = app.text(app.wait_for("[data-testid=create-sql]"))
        self.assertIn(f"CREATE TABLE {MADE} (", sql)
        self.assertIn(f"CONSTRAINT {MADE}_pkey PRIMARY KEY (id)", sql)
        app.screenshot("create-3-sql.png")

        # Preview…: the table exists only inside the transaction, then Roll back
        app.pointer_click(self.button(app, ".tazlo-dialog-footer", "Preview…"))
        self.maybe_run(app)
        wait_answering_guard(app, lambda: app.find_all("[data-testid=preview-dialog]"), 15, what="[data-testid=preview-dialog]")
        self.assertFalse(self.table_exists())
        test = app.find("#preview-test")
        self.assertEqual(app.execute("return arguments[0].value", {ELEMENT: test}), f"SELECT * FROM {MADE}")
        app.pointer_click(test)
        app.keys(["Control", "Enter"])
        wait_until(lambda: "No rows." in app.text(app.find(".tazlo-preview-result")), 15, what="the test result")
        app.screenshot("create-4-preview.png")
        app.pointer_click(self.button(app, ".tazlo-dialog-footer", "Roll back"))
        wait_until(lambda: "Rolled back: nothing was created." in app.text(app.find("[data-testid=create-dialog]")), 15, what="the roll-back")
        self.assertFalse(self.table_exists())
        app.screenshot("create-5-rolled-back.png")

        # Create: one request, the dialog closes and the list shows the table
        app.pointer_click(self.button(app, ".tazlo-dialog-footer", "Create"))
        self.maybe_run(app)
        wait_answering_guard(app, lambda: not app.exists("[data-testid=create-dialog]"), 15, what="the dialog closed")
        self.assertTrue(self.table_exists())
        self.assertEqual(psql(f"select attidentity from pg_attribute where attrelid = '{MADE}'::regclass and attname = 'id'"), "d")
        group = app.find("[data-group=tables] > button")
        if app.execute("return arguments[0].parentElement.getAttribute('aria-expanded')", {ELEMENT: group}) != "true":
            app.pointer_click(group)
        app.wait_for(f"[data-group=tables] [data-name={MADE}]", 15)
        app.screenshot("create-6-created.png")

        # Tools › Privileges: SELECT on a table for a role; a press on a ribbon
        # just laid out on a busy machine may take no click
        tools = [b for b in app.find_all("nav[aria-label='Main menu'] button") if app.text(b).strip() == "Tools"][0]
        for attempt in range(3):
            try:
                if app.execute("return arguments[0].getAttribute('aria-pressed')", {ELEMENT: tools}) != "true":
                    app.click(tools)
                app.ribbon_entry("tools.privileges", "Privileges")
                wait_until(lambda: app.exists("[data-testid=privileges-window]"), 10, what="the Privileges window")
                break
            except TimeoutError:
                if attempt == 2:
                    raise
        window = app.wait_for("[data-testid=privileges-window]", 15)
        app.wait_for(f"[data-section=table] [data-object={GRANTED}]", 15)
        grantee = app.find("[data-testid=privileges-window] select[aria-label=Grantee]")
        app.execute("arguments[0].focus();", {ELEMENT: grantee})
        app.keys(*[[c] for c in ROLE])
        wait_until(lambda: app.execute("return arguments[0].value", {ELEMENT: grantee}) == ROLE, 10, what="the grantee chosen")
        cell = f"[data-section=table] [data-object={GRANTED}] [data-privilege=SELECT]"
        wait_until(lambda: app.execute("return document.querySelector(arguments[0])?.dataset.state", cell) == "none", 15, what="the role's matrix")
        app.screenshot("privileges-1-matrix.png")
        app.pointer_click(app.find(cell))
        wait_until(lambda: "1 statement to apply" in app.text(window), 5, what="the pending change")
        self.assertIn(f"SELECT on {GRANTED}: granted (changed, not applied yet)", app.execute("return document.querySelector(arguments[0]).title", cell))
        app.screenshot("privileges-2-pending.png")
        # another window in front and back again: grantee and change are kept
        other = app.find("[data-window-tab]:not([data-window-tab=privileges])")
        app.pointer_click(other)
        wait_until(lambda: not app.exists("[data-testid=privileges-window]"), 5, what="the window hidden")
        app.pointer_click(app.find("[data-window-tab=privileges]"))
        window = app.wait_for("[data-testid=privileges-window]", 10)
        wait_until(lambda: "1 statement to apply" in app.text(window), 10, what="the change kept")
        # the lists last read are drawn at once while they are read again: the kept grantee is chosen from the first frame
        self.assertEqual(app.execute("return document.querySelector('[data-testid=privileges-window] select[aria-label=Grantee]').value"), ROLE)
        app.pointer_click(self.button(app, "[data-testid=privileges-window]", "Apply"))
        self.maybe_run(app)
        wait_answering_guard(app, lambda: "1 statement applied." in app.text(window), 15, what="the apply")
        self.assertEqual(psql(f"select has_table_privilege('{ROLE}', '{GRANTED}', 'SELECT'), has_table_privilege('{ROLE}', '{GRANTED}', 'INSERT')"), "t|f")
        wait_until(lambda: app.execute("return document.querySelector(arguments[0])?.dataset.state", cell) == "granted", 15, what="the matrix read again")
        app.screenshot("privileges-3-applied.png")


if __name__ == "__main__":
    unittest.main()
