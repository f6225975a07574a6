"""End-to-end: writes other than a SQL window's on a production connection
that is read-only until unlocked. Tools › Restore of a script and Export /
Import Tables › Import, the Test Window's Debug (F9) of a routine that
writes and the Table Data Editor's Commit ask once, naming the lock and the target, and offer "Unlock and run";
Cancel leaves the database as it was, and the core refuses the same import
and debugger start sent without the unlock (a path the window could forget).
"Unlock and run" restores; the import and the debugger then ask as on any
production connection and write only after the answer.
A table of the window's other write paths (Object Browser drop, rename,
maintenance, create and properties, test data, a task's Run Now, the Session
Manager's terminate, a grant in the Privileges window, the Query Builder's
query, the AI Assistant's Run, a value changed in the Test Window's debugger)
asks the same way on the locked connection and changes nothing; unlocked,
each asks and lands only after Run. Log Off ends the unlock: after logging
on again the same drop asks to unlock once more."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest
from collections import namedtuple

from design_test import Designer
from editing_test import Ide as Editing
from fixture import env, psql, remove_folder, save_profile, tree_object
from transfer_test import Transfer, add_file, answer_file_dialog, menu_to_file_dialog
from webdriver import ELEMENT, App, until_done, wait_until

DB = "tazlo_e2e_lockw"
PROFILE_ID = "e2e-lockw"
PROFILE = "E2E Locked"
ON_CONNECT_ID = "e2e-lockw-onconnect"
TARGET = f"{PROFILE} [PRODUCTION] (postgres@{DB})"
LOCKED = "This protected connection is read-only until you unlock it"
TW = ".tazlo-tw-window"


class Locked(Transfer):
    # the result grid's edit mode, as its own tests drive it
    shell_status = Editing.shell_status
    wait_shell_status = Editing.wait_shell_status
    cell = Editing.cell
    edit_cell = Editing.edit_cell
    unlock_grid = Editing.unlock
    def debugger_status(self):
        els = self.find_all(TW + " [data-testid=debugger-status]")
        return self.text(els[0]) if els else ""

    # The guard's question among the open dialogs: a dialog that asked it
    # (New Table) may stay open under it, later in the page.
    GUARD = ("return [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].reverse().find(d => {"
             " const b = d.querySelector('.tazlo-dialog-body'); const t = b ? b.textContent : '';"
             " return t.includes('is read-only until you unlock it') || t.startsWith('This statement runs on'); }) || null;")

    def guard_dialog(self):
        found = self.execute(self.GUARD)
        return found[ELEMENT] if isinstance(found, dict) else found

    def guard_question(self):
        """The guard's question, once it shows (another dialog may be closing)."""
        wait_until(self.guard_dialog, 30, what="the guard's question")
        return self.execute("const d = arguments[0]; return d.querySelector('.tazlo-dialog-body').textContent;",
                            {ELEMENT: self.guard_dialog()})

    def guard_buttons(self):
        return self.execute("return [...arguments[0].querySelectorAll('.tazlo-dialog-footer button')]"
                            ".map(b => b.textContent.trim());", {ELEMENT: self.guard_dialog()})

    def answer_guard(self, label):
        button = self.execute("return [...arguments[0].querySelectorAll('.tazlo-dialog-footer button')]"
                              ".find(b => b.textContent.trim() === arguments[1]);", {ELEMENT: self.guard_dialog()}, label)
        self.pointer_click(button[ELEMENT] if isinstance(button, dict) else button)
        wait_until(lambda: not self.guard_dialog(), 10, what="the question closed")

    def close_dialogs(self):
        """Escape until no dialog is left, so that one failed path does not hold up the next."""
        shown = lambda: len(self.find_all(".tazlo-overlay .tazlo-dialog, [data-testid=maintenance-dialog], [data-testid=test-data-dialog]"))
        for _ in range(4):
            n = shown()
            if not n:
                return
            self.keys(["Escape"])
            try:
                wait_until(lambda: shown() < n, 5, what="the dialog closed")
            except TimeoutError:
                return

    def dialog_buttons(self):
        return [self.text(b).strip() for b in self.find_all(".tazlo-overlay:last-of-type .tazlo-dialog-footer button")]


def read(probe):
    """What psql reads, or None while a window's open transaction holds the table."""
    try:
        return psql(probe, DB, options="-c lock_timeout=2000")
    except subprocess.CalledProcessError:
        return None


def rows():
    return psql("select count(*) from public.t", DB)


# Write paths of the window, each started until the guard's question shows:
# what psql reads of its target before, and once it has run.
def table_menu(app, table, item):
    app.pointer_click(tree_object(app, "tables", table), button=2)
    found = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                if app.text(i).strip().startswith(item)], 10, what=item)
    app.pointer_click(found[0])


def top_button(app, label):
    """The button of the topmost dialog that reads `label`."""
    button = wait_until(lambda: app.execute(
        "const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
        "return d ? [...d.querySelectorAll('.tazlo-dialog-footer button')].find(b => b.textContent.trim() === arguments[0]) || null : null;",
        label), 10, what=f"the button {label}")
    return button[ELEMENT] if isinstance(button, dict) else button


def tools_command(app, entry, caption):
    """Tools › a ribbon button, through "More commands" when it does not fit."""
    for b in app.find_all("nav[aria-label='Main menu'] button"):
        if app.text(b).strip() == "Tools":
            app.pointer_click(b)
            break
    button = f".tazlo-ribbon [data-entry='{entry}'] > button"
    app.wait_for(".tazlo-ribbon [data-entry]")
    if app.execute("const b = document.querySelector(arguments[0]); if (!b) return false;"
                   "const r = b.getBoundingClientRect(), row = b.closest('.tazlo-ribbon-buttons').getBoundingClientRect();"
                   "return getComputedStyle(b).visibility !== 'hidden' && r.right <= row.right + 0.5 && r.bottom <= row.bottom + 0.5;",
                   button):
        app.pointer_click(app.find(button))
        return
    app.pointer_click(app.wait_for(".tazlo-ribbon-more"))
    item = wait_until(lambda: [i for i in app.find_all(".tazlo-ribbon-dropdown [role=menuitem]")
                               if app.text(i).strip().startswith(caption)], 10, what=caption)[0]
    app.pointer_click(item)


def drop(app):
    table_menu(app, "lp_drop", "Drop...")


def rename(app):
    table_menu(app, "lp_rename", "Rename...")
    field = app.wait_for(".tazlo-overlay:last-of-type input.tazlo-input")
    app.fill(field, "lp_renamed")
    app.pointer_click(top_button(app, "OK"))


def maintenance(operation):
    def start(app):
        table = "lp_vac" if operation == "VACUUM" else "lp_trunc"
        table_menu(app, table, "Maintenance…")
        dialog = app.wait_for("[data-testid=maintenance-dialog]")
        if operation != "VACUUM":
            app.pointer_click([l for l in app.find_all("[data-testid=maintenance-dialog] label")
                               if operation in app.text(l)][0], dx=8)
        wait_until(lambda: f'{operation} ' in app.text(dialog), 10, what=f"the {operation} statement")
        app.pointer_click(top_button(app, "Run in a SQL Window"))
        if operation == "TRUNCATE":
            wait_until(lambda: "Truncate public.lp_trunc?" in app.notices(), 10, what="the truncate question")
            app.pointer_click(top_button(app, "Truncate"))
    return start


def test_data(app):
    table_menu(app, "lp_fill", "Generate Test Data…")
    dialog = app.wait_for("[data-testid=test-data-dialog]")
    app.fill(app.find("[data-testid=test-data-dialog] input[aria-label=Rows]"), "5")
    wait_until(lambda: "generate_series(1, 5)" in app.text(dialog), 15, what="5 rows")
    app.pointer_click(top_button(app, "Run in a SQL Window"))
    wait_until(lambda: not app.exists("[data-testid=test-data-dialog]"), 10, what="the dialog closed")
    run_opened_script(app, "generate_series")


def run_opened_script(app, holding):
    """F5 in the SQL window a feature opened with its script (which holds `holding`)."""
    editor = wait_until(lambda: app.execute(
        "const e = [...document.querySelectorAll('.tazlo-sql-window .monaco-editor .view-lines')]"
        ".find(e => e.offsetParent !== null && e.textContent.includes(arguments[0])); return e || null;", holding),
        20, what="the script in a SQL window")
    app.pointer_click(editor[ELEMENT] if isinstance(editor, dict) else editor)
    app.keys(["F5"])


def task_run_now(app):
    form = ".tk-window [data-testid=task-form]"
    # the one Tasks window, brought to the front when it is open already
    tools_command(app, "tools.tasks", "Tasks")
    app.wait_for(".tk-window button[title='A new task: SQL script']")
    if not app.find_all(".tk-window [data-task-id='new-script']"):
        app.pointer_click(app.find(".tk-window button[title='A new task: SQL script']"))
        wait_until(lambda: app.find_all(".tk-window [data-task-id='new-script']"), 10, what="the new task in the list")
        app.set_input(form + " textarea", "insert into public.lp_task values (1)")
    app.pointer_click(app.button("Run Now", form))


VICTIM = "select count(*) from pg_stat_activity where application_name = 'lp-victim'"


def session_manager_terminate(app):
    pid = psql("select pid from pg_stat_activity where application_name = 'lp-victim'", DB)
    tools_command(app, "session.manager", "Session Manager")
    window = wait_until(lambda: [w for w in app.find_all(".tazlo-sm-window")
                                 if app.execute("return arguments[0].offsetParent !== null", w)], 15, what="the Session Manager")[0]
    row = wait_until(lambda: [r for r in app.find_all(f".tazlo-sm-window tr[data-pid='{pid}'] td")
                              if app.execute("return arguments[0].offsetParent !== null", r)], 20, what="the other session's row")
    app.pointer_click(row[0])
    terminate = [b for b in app.find_all(".tazlo-sm-window [data-action='terminate']")
                 if app.execute("return arguments[0].offsetParent !== null && !arguments[0].disabled", b)]
    assert window and terminate, "no Terminate button"
    app.pointer_click(terminate[0])
    wait_until(lambda: app.dialog_text().startswith(f"Terminate process {pid}"), 10, what="the Terminate question")
    app.pointer_click(top_button(app, "Terminate"))


def enabled_button(app, scope, label):
    """The last enabled button in `scope` that reads `label`."""
    found = wait_until(lambda: app.execute(
        "return [...document.querySelectorAll(arguments[0] + ' button')].reverse()"
        ".find(b => b.textContent.trim() === arguments[1] && !b.disabled) || null;", scope, label), 10,
        what=f"the button {label}")
    return found[ELEMENT] if isinstance(found, dict) else found


def menu_item(app, label):
    items = wait_until(lambda: [i for i in app.find_all(".tazlo-context-menu [role=menuitem]")
                                if app.text(i).strip() == label], 10, what=label)
    app.pointer_click(items[-1])


CREATE = "[data-testid=create-dialog]"


def create_table(app):
    if not app.exists(CREATE):
        app.pointer_click(app.wait_for("[data-group=tables]:not([data-schema]) > button", 30), button=2)
        menu_item(app, "Create New")
        menu_item(app, "Table…")
        app.wait_for(CREATE + "[data-form=tables]")
        name = app.find("#create-name")
        app.pointer_click(name)
        app.type(name, "lpmade")
        wait_until(lambda: app.text(app.find(".tazlo-create-header")).endswith(".lpmade"), 5, what="the header")
    app.pointer_click(enabled_button(app, ".tazlo-dialog-footer", "Create"))


def close_create(app, landed):
    """After Create the dialog closes by itself; after a refused one it keeps
    the draft, which is thrown away."""
    if landed:
        wait_until(lambda: not app.exists(CREATE), 15, what="the dialog closed")
        return
    app.pointer_click(enabled_button(app, ".tazlo-dialog-footer", "Cancel"))
    app.pointer_click(enabled_button(app, ".tazlo-dialog-footer", "Discard"))
    wait_until(lambda: not app.exists(CREATE), 5, what="the dialog closed")


def properties_change(app):
    table_menu(app, "lp_props", "Properties")
    shown = ("return [...document.querySelectorAll('[data-testid=properties-window]')]"
             ".find(w => w.textContent.includes('lp_props') && w.textContent.includes('Statistics')) || null;")
    wait_until(lambda: app.execute(shown), 15, what="the Properties window")
    if not app.find_all("[data-testid=properties-window] [data-field=COMMENTS] textarea"):
        app.pointer_click(app.find("[data-testid=properties-window] [data-field=COMMENTS] span"))
        app.pointer_click(app.find("[title='Editing locked — click to unlock']"))
    comments = wait_until(lambda: [t for t in app.find_all("[data-testid=properties-window] [data-field=COMMENTS] textarea")
                                   if app.execute("return arguments[0].offsetParent !== null", t)], 10, what="the comment")[0]
    app.fill(comments, "lpnote")
    app.pointer_click(enabled_button(app, ".tazlo-dialog-footer", "Apply"))


def close_properties(app, landed):
    """The Properties dialog keeps a refused change: Cancel drops it, then Close."""
    if landed:
        wait_until(lambda: "Changes applied." in app.text(app.find("[data-testid=properties-window]")), 15,
                   what="Changes applied.")
    else:
        app.pointer_click(enabled_button(app, ".tazlo-dialog-footer", "Cancel"))
    app.pointer_click(enabled_button(app, ".tazlo-dialog-footer", "Close"))
    wait_until(lambda: not app.exists("[data-testid=properties-window]"), 10, what="the Properties dialog closed")


GRANTEE = "tazloe2elockwgrantee"
PRIVILEGES = "[data-testid=privileges-window]"


def grant(app):
    if app.exists("[data-window-tab=privileges]"):
        app.pointer_click(app.find("[data-window-tab=privileges]"))
    else:
        tools_command(app, "tools.privileges", "Privileges")
    window = app.wait_for(PRIVILEGES, 15)
    app.wait_for("[data-section=table] [data-object=lpgranted]", 15)
    cell = "[data-section=table] [data-object=lpgranted] [data-privilege=SELECT]"
    # a change the locked pass left pending is applied as it is
    if "1 statement to apply" not in app.text(window):
        grantee = app.find(PRIVILEGES + " select[aria-label=Grantee]")
        app.execute("arguments[0].focus();", {ELEMENT: grantee})
        app.keys(*[[c] for c in GRANTEE])
        wait_until(lambda: app.execute("return arguments[0].value", {ELEMENT: grantee}) == GRANTEE, 10,
                   what="the grantee chosen")
        wait_until(lambda: app.execute("return document.querySelector(arguments[0])?.dataset.state", cell) == "none", 15,
                   what="the role's matrix")
        app.pointer_click(app.find(cell))
        wait_until(lambda: "1 statement to apply" in app.text(window), 5, what="the pending change")
    app.pointer_click(enabled_button(app, PRIVILEGES, "Apply"))


def grid_edit(app):
    """A SQL window's result grid in edit mode: one cell changed, then Apply."""
    app.keys(["Control", "n"])
    app.wait_for(app.active_window() + " .monaco-editor textarea", 20)
    # a name without "_": typed keys of a busy machine can lose their Shift
    app.run_sql("select id, n from public.lpgrid order by id")
    app.header("n")
    app.wait_status(lambda s: s.startswith("Complete"), "the rows")
    assert "can be edited" in app.unlock_grid()
    app.edit_cell(0, 1, "9")
    app.pointer_click(app.tool("Apply changes (Ctrl+Enter)"))


# the file the CSV wizard imports, written by setUpClass
WIZARD_CSV = {}


def csv_wizard(app):
    """The table's Import Data... wizard with one row of a CSV file."""
    menu_to_file_dialog(app, lambda: tree_object(app, "tables", "lp_csv"), "Import Data...")
    answer_file_dialog("Import Data", WIZARD_CSV["path"], "ctrl+l")
    app.wait_for("[data-testid=import-wizard]", 15)
    wait_until(lambda: (app.value("[data-testid=wizard-count]") or "").endswith("1 of 1 column selected to import"), 15,
               what="the mapping")
    app.pointer_click(app.button("Import", ".tazlo-dialog"))


def close_wizard_result(app, landed):
    if landed:
        wait_until(lambda: app.value("[data-testid=import-result]"), 60, what="the import's result")
        app.pointer_click(app.button("Close", ".tazlo-dialog"))


SC = ".tazlo-sc"


def schema_compare_grant(app):
    """Schema Compare of two schemas, then Grant Missing of the target's table."""
    if window_tab(app, "Schema Compare"):
        app.pointer_click(window_tab(app, "Schema Compare"))
    else:
        tools_command(app, "session.schemaCompare", "Schema Compare")
    app.wait_for(f"{SC}[data-help='schema-compare']", 20)
    app.click(app.wait_for(f"{SC} select[aria-label='Source'] option[value='lpsc_src']"))
    app.click(app.wait_for(f"{SC} select[aria-label='Target schema'] option[value='lpsc_dst']"))
    app.pointer_click(enabled_button(app, SC, "Compare"))
    row = wait_until(lambda: app.execute(
        f"return [...document.querySelectorAll('{SC} .tazlo-sc-table tbody tr')]"
        ".find(r => r.cells[2] && r.cells[2].textContent === 'lpsc') || null;"), 30, what="the compared table")
    grant = "return [...document.querySelectorAll(arguments[0] + ' button')].some(b => b.textContent.trim() === arguments[1] && !b.disabled)"
    app.press_until(lambda: row[ELEMENT] if isinstance(row, dict) else row, lambda: app.execute(grant, SC, "Grant Missing (1)"),
                    "the row chosen")
    app.pointer_click(enabled_button(app, SC, "Grant Missing (1)"))
    wait_until(lambda: "Grant in lpsc_dst" in app.dialog_text(), 10, what="the grant question")
    app.pointer_click(top_button(app, "Grant"))


ERD = "[data-testid=er-diagram]"


def window_tab(app, title):
    """The tab of an open window whose title holds `title`, or None."""
    tab = app.execute("return [...document.querySelectorAll('[data-window-tab]')]"
                      ".find(t => t.textContent.includes(arguments[0])) || null", title)
    return tab[ELEMENT] if isinstance(tab, dict) else tab


def er_script(app):
    """A table drawn in the ER Diagram's design mode, its script run in the SQL window it opens."""
    if window_tab(app, "ER Diagram"):
        app.pointer_click(window_tab(app, "ER Diagram"))
        app.wait_for(ERD)
    else:
        tools_command(app, "session.erDiagram", "ER Diagram")
        app.wait_for(ERD)
        Designer.choose(app, f"{ERD} select", "public")
        app.pointer_click(Designer.button(app, "Edit Design", ERD))
        app.pointer_click(Designer.button(app, "New Table…", ERD))
        app.fill(app.wait_for(".tazlo-dialog input[aria-label=Table]"), "lperd")
        app.pointer_click(Designer.button(app, "OK", ".tazlo-dialog"))
    app.pointer_click(Designer.button(app, "Script Changes (1)", ERD))
    run_opened_script(app, "lperd")


# the Test Window of public.w, opened by test_2
TEST_WINDOW = {}


def test_window_profile(app):
    """Profile in the Test Window: the routine runs, and it writes."""
    wid = TEST_WINDOW["id"]
    app.pointer_click(app.wait_for(f"[data-window-tab='{wid}']"))
    app.pointer_click(app.wait_for(f"{TW}[data-window-id='{wid}'] [data-command='programUnit.profile']"))


# What the window held as a row began, for the rows that put it back as they found it.
ROW = {}


def window_ids(app):
    return app.execute("return window.__tazloShell.windows().map(w => w.id)")


def right_panel(app):
    """The title of the panel shown on the right, or None."""
    return app.execute("const s = document.querySelector('section.tazlo-dock-right'); return s ? s.getAttribute('aria-label') : null")


def dialog_button_now(app, label):
    """The button of the topmost dialog that reads `label`, or None."""
    found = app.execute(
        "const d = [...document.querySelectorAll('.tazlo-overlay [role=dialog]')].pop();"
        "return d ? [...d.querySelectorAll('.tazlo-dialog-footer button')].find(b => b.textContent.trim() === arguments[0]) || null : null;",
        label)
    return found[ELEMENT] if isinstance(found, dict) else found


def close_window(app, wid):
    """Closes a window from its tab, keeping nothing of it: its text is not
    saved and its open transaction is rolled back."""
    tab = f"[data-window-tab='{wid}']"
    app.pointer_click(app.wait_for(tab))
    app.pointer_click(app.wait_for(tab + " .tazlo-window-tab-close"))

    def closed():
        if not app.exists(tab):
            return True
        for label in ("Don't commit", "Roll back", "Don't save", "Discard"):
            button = dialog_button_now(app, label)
            if button:
                app.pointer_click(button)
                break
        return False
    try:
        wait_until(closed, 30, what=f"the window {wid} closed")
    except TimeoutError:
        raise AssertionError(f"the window {wid} stays open: {app.execute('return document.body.innerText')[-600:]}") from None


def as_found(*first):
    """Puts the window back as the row found it (after `first`): its
    dialogs, the windows it opened and its notices closed, the right-hand
    panel as it was."""
    def put_back(app, landed):
        for step in first:
            step(app, landed)
        app.close_dialogs()
        for wid in window_ids(app):
            if wid not in ROW["windows"]:
                close_window(app, wid)
        app.dismiss_notices()
        assert window_ids(app) == ROW["windows"], (window_ids(app), ROW["windows"])
        assert not app.find_all(".tazlo-overlay [role=dialog]"), app.execute("return document.body.innerText")[-600:]
        assert right_panel(app) == ROW["right"], (right_panel(app), ROW["right"])
    return put_back


QB = "[data-testid=query-builder]"


def query_builder(app):
    """Tools › Query Builder of a view whose column a function that writes
    gives: the builder's Run previews read-only and is refused; Open in SQL
    Window, then F5 there."""
    tools_command(app, "tools.queryBuilder", "Query Builder")
    app.wait_for(QB, 20)
    Designer.choose(app, f"{QB} select", "public")
    app.pointer_click(Designer.button(app, "Add Tables…", QB))
    app.pointer_click(app.wait_for(".tazlo-design-picker-entry[data-name=lpqbv] input", 20))
    app.pointer_click(Designer.button(app, "Add 1", ".tazlo-dialog"))
    app.pointer_click(app.wait_for(f"{QB} input[aria-label='Show lpqbv.id']", 20))
    app.pointer_click(Designer.button(app, "Run", QB))
    refusal = app.wait_text(f"{QB} .tazlo-design-banner-summary", timeout=30)
    assert "may do what a read-only transaction cannot stop" in refusal, refusal
    app.pointer_click(Designer.button(app, "Open in SQL Window", QB))
    run_opened_script(app, "lpqbv")


ASSISTANT = "[data-assistant]"
# the stand-in engine's answer file and the model file, set by setUpClass
ENGINE = {}


def assistant_run(app):
    """The AI Assistant's answer selects what dblink_exec writes through a
    connection of its own: the answer's Run."""
    ok, status = app.invoke("ai_status", {"modelPath": ENGINE["model"], "role": "optimizer"})
    assert ok, status
    if status["state"] == "notInstalled":
        raise unittest.SkipTest("the build has no engine folder with the stand-in: run under scripts/test")
    sql = (f"select dblink_exec('host={env('TAZLO_TEST_PG_SOCKET')} port={env('TAZLO_TEST_PG_PORT')} user=postgres"
           f" dbname={DB}', 'insert into public.lpai values (1)')")
    text = f"```sql\n{sql}\n```\nCounts the rows."
    with open(ENGINE["script"] + ".tmp", "w") as f:
        json.dump({"chat": {"lines": [text[i:i + 40] for i in range(0, len(text), 40)], "delay": 0.01}}, f)
    os.replace(ENGINE["script"] + ".tmp", ENGINE["script"])
    app.keys(["Alt", "3"])
    app.wait_for(ASSISTANT, 20)
    wait_until(lambda: "objects of" in app.text(app.find(ASSISTANT)), 30, what="the data dictionary")
    question = app.wait_for(f"{ASSISTANT} textarea")
    app.pointer_click(question)
    app.type(question, "how many rows")
    app.keys(["Enter"])
    run = wait_until(lambda: [b for b in app.find_all(f"{ASSISTANT} [data-assistant-block] button")
                              if app.text(b).startswith("Run in a new SQL Window")], 60, what="the answer's Run")
    app.pointer_click(run[-1])


def hide_assistant(app, landed):
    """A new conversation, and the right-hand panel the row found shown again."""
    new = app.execute("return [...document.querySelectorAll(arguments[0] + ' button')]"
                      ".find(b => b.textContent.trim() === 'New conversation' && !b.disabled) || null", ASSISTANT)
    if new:
        app.pointer_click(new[ELEMENT] if isinstance(new, dict) else new)
        wait_until(lambda: not app.find_all(f"{ASSISTANT} [data-assistant-message]"), 10, what="the conversation cleared")
    if right_panel(app) == ROW["right"]:
        return
    if ROW["right"] is None:
        app.pointer_click(app.find("section.tazlo-dock-right .tazlo-dock-header-actions button:last-child"))
    else:
        app.pointer_click(app.find(f"section.tazlo-dock-right [data-dock-tab][title^='{ROW['right']} (']"))
    wait_until(lambda: right_panel(app) == ROW["right"], 10, what=f"the panel {ROW['right']} shown")


DEBUGGED = f"{TW}[data-test-unit='public.lpdbgw']"


def debugged_status(app):
    found = app.find_all(DEBUGGED + " [data-testid=debugger-status]")
    return app.text(found[0]) if found else ""


def debug_routine(app):
    """A Test Window of a routine that writes only a value changed in the debugger: F9."""
    app.ribbon("File", "file.new", "Test Window")
    app.type(app.wait_for(".tazlo-pick-overlay input", 20), "public.lpdbgw")
    option = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                 if app.text(o).startswith("public.lpdbgw(")], 10, what="public.lpdbgw in the list")[0]
    app.pointer_click(option)
    app.pointer_click(app.wait_for(DEBUGGED + " .tazlo-tw-editor", 20))
    app.keys(["F9"])


def modify_and_resume(app):
    """Paused in the routine: Modify value of n, then Resume."""
    wait_until(lambda: "Paused at" in debugged_status(app), 40, what="the pause in public.lpdbgw")
    variable = DEBUGGED + " [data-variable='n']"
    if not app.execute("const e = document.querySelector(arguments[0]); return !!e && e.offsetParent !== null", variable):
        app.pointer_click(app.wait_for(DEBUGGED + " .tazlo-tw-tabs [data-tab=debugger]"))
    value = lambda: app.text(app.wait_for(variable + " [data-value]", 20))
    assert value() == "0", value()
    app.pointer_click(app.find(variable + " button[title='Modify value']"))
    app.fill(app.wait_for(".tazlo-overlay input", 10), "1")
    app.keys(["Enter"])
    wait_until(lambda: value() == "1", 20, what="n changed")
    app.press(DEBUGGED + " [data-command='programUnit.debug']")


def end_debugging(app, landed):
    """The debug run over before its window closes."""
    if landed:
        wait_until(lambda: "debug run" in app.text(app.wait_for(DEBUGGED + " .tazlo-tw-result")), 30,
                   what="the debug run's result")
    assert "Paused" not in debugged_status(app), debugged_status(app)


# A write path of the window: its start until the guard asks, what psql reads
# of its target, and what it reads once the write ran; `put_back(app, landed)`
# puts the window back after Cancel or the write, `answered(app)` is what the
# user does once the guard let it run (before the write lands).
Path = namedtuple("Path", "name start probe landed put_back answered", defaults=(None, None))

WINDOW_PATHS = [Path(*row) for row in [
    ("Object Browser drop", drop, "select count(*) from pg_class where relname = 'lp_drop'", "0"),
    ("Object Browser rename", rename, "select count(*) from pg_class where relname = 'lp_renamed'", "1"),
    ("Object Browser maintenance VACUUM", maintenance("VACUUM"),
     "select vacuum_count from pg_stat_user_tables where relname = 'lp_vac'", "1"),
    ("Object Browser maintenance TRUNCATE", maintenance("TRUNCATE"), "select count(*) from public.lp_trunc", "0"),
    ("test data", test_data, "select count(*) from public.lp_fill", "5"),
    ("task Run Now", task_run_now, "select count(*) from public.lp_task", "1"),
    ("Session Manager terminate", session_manager_terminate, VICTIM, "0"),
    ("Object Browser create", create_table, "select count(*) from pg_class where relname = 'lpmade'", "1", close_create),
    ("Properties change", properties_change,
     "select coalesce(obj_description('public.lp_props'::regclass, 'pg_class'), '')", "lpnote", close_properties),
    ("Privileges grant", grant, f"select has_table_privilege('{GRANTEE}', 'public.lpgranted', 'SELECT')", "t"),
    ("SQL window grid edit", grid_edit, "select n from public.lpgrid where id = 1", "9"),
    ("CSV import wizard", csv_wizard, "select count(*) from public.lp_csv", "1", close_wizard_result),
    ("Test Window profile", test_window_profile, "select count(*) from public.t", "4"),
    ("ER diagram script", er_script, "select count(*) from pg_class where relname = 'lperd'", "1"),
    ("Schema Compare grant", schema_compare_grant,
     f"select has_table_privilege('{GRANTEE}', 'lpsc_dst.lpsc', 'SELECT')", "t"),
]] + [
    Path("Query Builder run, then its query in a SQL window", query_builder, "select count(*) from public.lpqbt", "1",
         as_found()),
    Path("AI Assistant run", assistant_run, "select count(*) from public.lpai", "1", as_found(hide_assistant)),
    Path("Test Window debugger modify value", debug_routine, "select count(*) from public.lpdbg", "1",
         as_found(end_debugging), modify_and_resume),
]


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
class LockedWritesTest(unittest.TestCase):
    restore_window = None
    unanswered_commit = False
    restore_typed = False
    import_window = None
    test_window = None

    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        psql(f"drop database if exists {DB} with (force)")
        psql(f"create database {DB}")
        psql(f"drop role if exists {GRANTEE}; create role {GRANTEE}")
        psql("create table public.lp_drop (id int); create table public.lp_rename (id int);"
             " create table public.lp_vac (id int); create table public.lp_trunc (id int); insert into public.lp_trunc values (1);"
             " create table public.lp_fill (id int generated always as identity, n int); create table public.lp_task (id int);"
             " create table public.lpgranted (id int); create table public.lp_props (id int);"
             " create table public.lpgrid (id int primary key, n int); insert into public.lpgrid values (1, 1);"
             " create table public.lp_csv (id int); create table public.lponconnect (id int);"
             " create schema lpsc_src; create schema lpsc_dst; create table lpsc_src.lpsc (id int);"
             f" create table lpsc_dst.lpsc (id int); grant select on lpsc_src.lpsc to {GRANTEE}", DB)
        psql("create table public.t (id int); create extension pldbgapi;"
             " create function public.w() returns int language plpgsql as $$ begin insert into public.t values (3); return 1; end $$", DB)
        # a view whose column a function that writes gives; a routine that writes only a value changed in the debugger
        psql("create extension dblink; create table public.lpai (id int); create table public.lpqbt (id int);"
             " create function public.lpqbw() returns int language plpgsql as $$ begin insert into public.lpqbt values (1); return 1; end $$;"
             " create view public.lpqbv as select public.lpqbw() as id; create table public.lpdbg (n int);"
             " create function public.lpdbgw() returns int language plpgsql as $$\ndeclare\n  n int := 0;\nbegin\n"
             "  insert into public.lpdbg select n where n <> 0;\n  return n;\nend $$", DB)
        # a folder name of letters, digits and hyphens: the file's path is typed into a field again later
        cls.root = os.path.join(tempfile.gettempdir(), f"tazlo-e2e-lockw-{os.getpid()}")
        shutil.rmtree(cls.root, ignore_errors=True)
        os.makedirs(cls.root)
        cls.files = os.path.join(cls.root, "files")
        os.makedirs(cls.files)
        cls.script = os.path.join(cls.files, "restore.sql")
        with open(cls.script, "w") as f:
            f.write("insert into public.t values (1);\n")
        WIZARD_CSV["path"] = os.path.join(cls.files, "lp_csv.csv")
        with open(WIZARD_CSV["path"], "w") as f:
            f.write("id\n5\n")
        # the AI Assistant's stand-in engine answers from this file
        ENGINE["script"] = os.path.join(cls.root, "engine-script.json")
        ENGINE["model"] = os.path.join(cls.root, "assistant.gguf")
        with open(ENGINE["model"], "w") as f:
            f.write("GGUF")
        cls.csv = os.path.join(cls.files, "public.t.csv")
        with open(cls.csv, "w") as f:
            f.write("id\n2\n")
        on_connect = {"id": ON_CONNECT_ID, "name": "E2E Locked On Connect", "type": "Basic",
                      "hostname": env("TAZLO_TEST_PG_HOST"), "port": env("TAZLO_TEST_PG_PORT"), "database": DB,
                      "username": "postgres", "password": env("TAZLO_TEST_PG_PASSWORD"), "savePassword": True,
                      "initSql": "set search_path = public; insert into public.lponconnect values (1)"}
        save_profile(Locked, cls.root, PROFILE_ID, PROFILE, database=DB, more=[on_connect])
        # someone else's session, for the Session Manager to end
        cls.victim = subprocess.Popen(
            [os.path.join(env("TAZLO_TEST_PG_BIN"), "psql"), "-X", "-q", "-h", env("TAZLO_TEST_PG_SOCKET"),
             "-p", env("TAZLO_TEST_PG_PORT"), "-U", "postgres", "-d", DB, "-c", "select pg_sleep(600)"],
            env=dict(os.environ, PGAPPNAME="lp-victim", PGPASSWORD=env("TAZLO_TEST_PG_PASSWORD")),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: psql(VICTIM, DB) == "1", 15, what="the other session")
        # the connection's own layer: production, read-only until unlocked
        first = Locked(folder=cls.root)
        first.start()
        try:
            wait_until(lambda: first.execute("return !!(window.__tazlo && window.__tazlo.invoke)"), 15, what="the bridge")
            prefs = {"schemaVersion": 2, "user": {"ai.optimizer.enabled": True, "ai.optimizer.modelPath": ENGINE["model"],
                                                  "ai.assistant.enabled": True}, "workspaces": {},
                     "connections": {PROFILE_ID: {"connection.environment": "production",
                                                  "security.production.readOnly": True},
                                     ON_CONNECT_ID: {"connection.environment": "production",
                                                     "security.production.readOnly": True}}}
            ok, answer = first.invoke("save_preferences", {"content": json.dumps(prefs)})
            assert ok, answer
        finally:
            first.stop(keep=True)
        cls.app = Locked(folder=cls.root, env={"TAZLO_STANDIN_SCRIPT": ENGINE["script"]})
        cls.app.start()
        app = cls.app
        app.connect_saved(f"[data-connection-id='{PROFILE_ID}']")
        wait_until(lambda: app.text(app.wait_for(".tazlo-statusbar-badge")).strip() == "PRODUCTION", 10, what="the marker")

    @classmethod
    def tearDownClass(cls):
        cls.app.stop(True)
        psql("select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'lp-victim'", DB)
        cls.victim.wait(15)
        psql(f"drop database if exists {DB} with (force)")
        psql(f"drop role if exists {GRANTEE}")
        remove_folder(cls.root)

    @staticmethod
    def profile():
        return {"id": PROFILE_ID, "name": PROFILE, "type": "Basic", "hostname": env("TAZLO_TEST_PG_HOST"),
                "port": env("TAZLO_TEST_PG_PORT"), "database": DB, "username": "postgres",
                "password": env("TAZLO_TEST_PG_PASSWORD")}

    def show(self, selector):
        """The window of an earlier test, brought to the front by its tab."""
        app = self.app
        wid = selector.split("data-window-id='")[1].rstrip("']")
        app.pointer_click(app.wait_for(f"[data-window-tab='{wid}']"))
        wait_until(lambda: app.execute("const e = document.querySelector(arguments[0]); return !!e && e.offsetParent !== null",
                                       selector), 10, what="the window in front")

    def start_restore(self):
        app = self.app
        if self.restore_window:
            self.show(self.restore_window)
        else:
            app.ribbon("Tools", "tools.backupRestore", "Restore…")
            type(self).restore_window = app.pg()
        pg = self.restore_window
        if app.execute("return arguments[0].value", app.wait_for(pg + " [data-testid=restore-file]")) != self.script:
            app.set_input(pg + " [data-testid=restore-file]", self.script)
        database = app.wait_for(pg + " [data-testid=restore-database]")
        if not self.restore_typed:
            app.set_input(pg + " [data-testid=restore-database]", DB)
            type(self).restore_typed = True
        elif app.execute("return arguments[0].value", database) != DB:
            # empty is the connection's own database, which is DB
            app.clear(database)
        # every start here is asked about first: a press not taken is pressed again
        app.press_until(lambda: app.button("Start restore", pg), lambda: app.find_all(".tazlo-overlay .tazlo-dialog"),
                        "the restore's question")
        return pg

    def start_import(self):
        app = self.app
        if self.import_window:
            self.show(self.import_window)
        else:
            app.ribbon("Tools", "tools.exportImport", "Import Tables…")
            type(self).import_window = app.tr()
        tr = self.import_window
        add = app.button("Add files…", tr)
        wait_until(lambda: app.execute("return !arguments[0].disabled", add), 20, what="the importable tables")
        if not app.execute("return document.querySelectorAll(arguments[0] + ' .tr-file').length", tr):
            add_file(app, tr, self.csv)
        wait_until(lambda: app.execute("return document.querySelectorAll(arguments[0] + ' .tr-file').length", tr) == 1, 10,
                   what="the file")
        wait_until(lambda: app.execute("return document.querySelector(arguments[0] + ' .tr-file select').value", tr) == "public.t",
                   10, what="the file's table")
        app.press_until(lambda: app.button("Start import", tr), lambda: app.find_all(".tazlo-overlay .tazlo-dialog"),
                        "the import's question")
        return tr

    def test_1_locked_restore_and_import_ask_and_change_nothing(self):
        app = self.app
        self.start_restore()
        question = app.dialog_text()
        self.assertTrue(question.startswith(f"{TARGET} is read-only until you unlock it, and this restore writes to it:\n\n"
                                            f"Restore the whole backup of {self.script}: restores into the database {DB}"),
                        question)
        self.assertIn("Unlock the connection until you disconnect (for this login) and run it?", question)
        self.assertEqual(app.dialog_buttons(), ["Unlock and run", "Cancel"])
        app.screenshot("locked-restore-question.png")
        app.answer("Cancel")

        self.start_import()
        question = app.dialog_text()
        self.assertTrue(question.startswith(f"{TARGET} is read-only until you unlock it, and this import writes to it:\n\n"
                                            "Import 1 file into public.t."), question)
        app.screenshot("locked-import-question.png")
        app.answer("Cancel")
        self.assertEqual(rows(), "0")

        # the core's backstop: the same import without the unlock is refused
        ok, answer = app.invoke("copy_import", {
            "connection": self.profile(),
            "request": {"items": [{"path": self.csv, "table": {"schema": "public", "name": "t"}, "columns": []}],
                        "format": {"format": "csv"}, "jobId": "e2e-lockw-direct"},
            "events": None})
        self.assertFalse(ok)
        self.assertIn(LOCKED, str(answer))
        self.assertEqual(rows(), "0")

    def test_2_locked_debugger_asks_and_writes_nothing(self):
        app = self.app
        app.ribbon("File", "file.new", "Test Window")
        app.type(app.wait_for(".tazlo-pick-overlay input", 20), "public.w")
        option = wait_until(lambda: [o for o in app.find_all(".tazlo-pick-overlay [role=option]")
                                     if app.text(o).startswith("public.w(")], 10, what="public.w in the list")[0]
        app.pointer_click(option)
        app.wait_for(TW + " .tazlo-tw-editor", 20)
        wid = app.execute("return document.querySelector(arguments[0]).dataset.windowId", TW)
        type(self).test_window = f"{TW}[data-window-id='{wid}']"
        TEST_WINDOW["id"] = wid
        app.pointer_click(app.find(TW + " .tazlo-tw-editor"))
        app.keys(["F9"])
        question = app.dialog_text()
        self.assertTrue(question.startswith(f"{TARGET} is read-only until you unlock it, and this statement needs more:\n"
                                            "• it may write or act outside its transaction ("), question)
        self.assertEqual(app.dialog_buttons(), ["Unlock and run", "Cancel"])
        app.screenshot("locked-debug-question.png")
        app.answer("Cancel")
        wait_until(lambda: (App.status(app) or "").lower().endswith("execution cancelled"), 10, what="the cancelled status")
        self.assertEqual(app.debugger_status(), "")
        # the core's backstop: the debugger started without the unlock is refused
        ok, answer = app.invoke("debug_start", {"connection": self.profile(), "sessionId": "e2e-lockw-debug",
                                                "block": "select public.w()", "breakpoints": []})
        self.assertFalse(ok)
        self.assertIn(LOCKED, str(answer))
        self.assertEqual(rows(), "0")

    def test_2b_locked_table_data_editor_offers_unlock(self):
        app = self.app
        app.keys(["Control", "n"])
        app.wait_for(app.active_window() + " .monaco-editor textarea", 20)
        app.run_sql("select * from public.t")
        app.header("id")
        app.wait_status(lambda s: s.startswith("Complete"), "the rows")
        app.pointer_click(app.tool("Open public.t in the Table Data Editor"))
        root = ".td-root[data-table='public.t']"
        app.wait_for(root, 30)
        # Add row waits for the table's columns
        app.pointer_click(enabled_button(app, root, "Add row"))
        # the new row's field is drawn again once the row settles: fill the one that stays
        until_done(lambda: app.fill(app.wait_for(f"{root} tbody input"), "7"), "stale element", 15,
                   what="the new row's field filled")
        app.keys(["Enter"])
        try:
            commit = app.button("Commit 1 changed row", root, timeout=10)
        except TimeoutError:
            app.screenshot("locked-table-data-editor-failed.png")
            raise AssertionError(app.execute("return document.querySelector(arguments[0]).innerText", root)) from None
        app.pointer_click(commit)
        question = app.dialog_text()
        self.assertTrue(question.startswith(f"{TARGET} is read-only until you unlock it, and this statement needs more:\n"),
                        question)
        self.assertIn("• it changes data\n", question)
        self.assertEqual(app.dialog_buttons(), ["Unlock and run", "Cancel"])
        app.screenshot("locked-table-data-editor-question.png")
        app.answer("Cancel")
        self.assertEqual(rows(), "0")
        # the edit is discarded, so that nothing holds the window
        app.pointer_click(app.find(root + " button[title='Revert: discard the changes that are not committed']"))
        wait_until(lambda: app.button("Commit (no changes)", root, timeout=5), 10, what="no changes")

    def start_path(self, name, start, probe, shot):
        """A path of the table started until the guard asks: what psql read before, and the question."""
        app = self.app
        app.close_dialogs()
        ROW.update(windows=window_ids(app), right=right_panel(app))
        before = psql(probe, DB)
        start(app)
        question = app.guard_question()
        app.screenshot(f"{shot}-{name.lower().replace(' ', '-')}-question.png")
        return before, question

    def test_2c_locked_window_paths_ask_and_change_nothing(self):
        app = self.app
        for p in WINDOW_PATHS:
            with self.subTest(p.name):
                before, question = self.start_path(p.name, p.start, p.probe, "locked")
                self.assertTrue(question.startswith(f"{TARGET} is read-only until you unlock it, and this statement needs more:\n"),
                                question)
                self.assertEqual(app.guard_buttons(), ["Unlock and run", "Cancel"])
                app.answer_guard("Cancel")
                if p.put_back:
                    p.put_back(app, False)
                self.assertEqual(psql(p.probe, DB), before)

    def test_3_unlock_and_run_restores_then_import_and_debugger_ask_and_land(self):
        app = self.app
        pg = self.start_restore()
        app.dialog_text()
        app.answer("Unlock and run")
        state = app.job_state(lambda t: t in ("Completed", "Failed", "Stopped"), 60)
        self.assertEqual(state, "Completed", app.value(pg + " [data-testid=pg-log]"))
        self.assertEqual(rows(), "1")
        wait_until(lambda: app.text(app.find(".tazlo-statusbar-badge")).strip() == "PRODUCTION · UNLOCKED", 10,
                   what="the unlocked badge")

        self.start_import()
        question = app.dialog_text()
        self.assertTrue(question.startswith(f"This import writes to {TARGET}:\n\nImport 1 file into public.t."), question)
        self.assertEqual(rows(), "1", "nothing before the answer")
        app.screenshot("unlocked-import-question.png")
        app.answer("Import")
        state = app.state(lambda t: t in ("Completed", "Failed", "Stopped"))
        self.assertEqual(state, "Completed", app.log())
        self.assertEqual(rows(), "2")

        # the debugger, unlocked: asked, then it runs to the end and writes
        self.show(self.test_window)
        app.pointer_click(app.find(TW + " .tazlo-tw-editor"))
        app.keys(["F9"])
        question = app.dialog_text()
        self.assertTrue(question.startswith(f"This statement runs on {TARGET}, and\n"), question)
        self.assertEqual(rows(), "2", "nothing before the answer")
        app.answer("Run")
        wait_until(lambda: "Paused at" in app.debugger_status(), 40, what="the pause in public.w")
        app.press(TW + " [data-command='programUnit.debug']")
        wait_until(lambda: rows() == "3", 30, what="the debugged routine's insert")

    def commit_if_pending(self):
        """A SQL window with auto-commit off holds the change until Commit, which asks on production."""
        app = self.app
        if "COMMIT the current transaction?" in app.notices():
            self.unanswered_commit = False
            app.pointer_click(top_button(app, "Commit"))
            wait_until(lambda: "COMMIT the current transaction?" not in app.notices(), 10, what="the commit question closed")
            return
        commit = [b for b in app.find_all("button.tazlo-tone-commit")
                  if app.execute("return arguments[0].offsetParent !== null && !arguments[0].disabled", b)]
        if commit:
            app.pointer_click(commit[0])
            self.unanswered_commit = True
            try:
                wait_until(lambda: "COMMIT the current transaction?" in app.notices(), 5, what="the commit question")
            except TimeoutError:
                pass  # nothing was pending there after all: the next poll reads the table again

    def settle_commit(self):
        """A write that landed without the commit (through a connection of
        its own) may leave the question of a Commit pressed meanwhile: it is
        answered, so that no question lies over the next path."""
        if not self.unanswered_commit:
            return
        self.unanswered_commit = False
        app = self.app
        try:
            wait_until(lambda: "COMMIT the current transaction?" in app.notices(), 5, what="a late commit question")
        except TimeoutError:
            return
        app.pointer_click(top_button(app, "Commit"))
        wait_until(lambda: "COMMIT the current transaction?" not in app.notices(), 10, what="the commit question closed")

    def test_4_unlocked_window_paths_ask_then_land(self):
        app = self.app
        for p in WINDOW_PATHS:
            with self.subTest(p.name):
                before, question = self.start_path(p.name, p.start, p.probe, "unlocked")
                self.assertTrue(question.startswith(f"This statement runs on {TARGET}, and\n"), question)
                self.assertEqual(psql(p.probe, DB), before, "nothing before the answer")
                app.answer_guard("Run")
                if p.answered:
                    p.answered(app)
                self.unanswered_commit = False
                wait_until(lambda: read(p.probe) == p.landed or self.commit_if_pending(), 60, what=f"the write of {p.name}")
                self.settle_commit()
                if p.put_back:
                    p.put_back(app, True)

    def test_5_log_off_ends_the_unlock(self):
        app = self.app
        self.assertEqual(app.text(app.find(".tazlo-statusbar-badge")).strip(), "PRODUCTION · UNLOCKED")
        app.ribbon("File", "file.connections", "Log Off")
        self.assertIn("Log off", app.dialog_text())
        app.answer("Log Off")
        wait_until(lambda: (app.value("[data-testid='status-text']") or "").startswith("Logged off from"), 30, what="the log off")
        type(self).restore_window = type(self).import_window = None
        app.pointer_click(app.wait_for(".tazlo-titlebar-connection"))
        app.pointer_click(app.wait_for(f".tazlo-overlay [aria-label='Connection Manager'] [data-connection-id='{PROFILE_ID}']"))
        app.pointer_click(app.wait_for("[data-action='connect']"))
        wait_until(lambda: app.text(app.find(".tazlo-statusbar-badge")).strip() == "PRODUCTION", 30, what="the locked badge")
        # the same write as before the log off asks to unlock again
        psql("create table public.lp_drop (id int)", DB)
        drop(app)
        question = app.guard_question()
        self.assertTrue(question.startswith(f"{TARGET} is read-only until you unlock it"), question)
        app.screenshot("locked-again-after-log-off.png")
        app.answer("Cancel")
        self.assertEqual(psql("select count(*) from pg_class where relname = 'lp_drop'", DB), "1")

    def test_6_locked_on_connect_sql_writes_nothing(self):
        app = self.app
        app.pointer_click(app.wait_for(".tazlo-titlebar-connection"))
        app.pointer_click(app.wait_for(f".tazlo-overlay [aria-label='Connection Manager'] [data-connection-id='{ON_CONNECT_ID}']"))
        app.pointer_click(app.wait_for("[data-action='connect']"))
        shown = wait_until(lambda: (lambda t: t if "On connect SQL may write to it" in t else None)(
            app.execute("return document.body.innerText")), 30, what="the refusal of the On connect SQL")
        self.assertIn(LOCKED, shown)
        app.screenshot("locked-on-connect-refused.png")
        self.assertEqual(psql("select count(*) from public.lponconnect", DB), "0")


if __name__ == "__main__":
    unittest.main(verbosity=2)
