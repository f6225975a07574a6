"""End-to-end: Object Search over a corpus of 5,000 PL/pgSQL routines with
views and triggers, made by psql: an exact routine name finds that routine
alone; a content-only text runs no name query (a table named after it stays
unfound, while "Name or content" finds it); 5,000 matching lines stop at the
1,000 of the result limit, flagged; routine and view hits open with the caret
on the matched line."""
import os
import re
import shutil
import tempfile
import unittest

from fixture import env, psql, save_profile
from search_corpus import EVERY_LINE, NEEDLE, NEEDLE_LINE, TRIGGERS, VIEWS, corpus_sql
from search_sessions_test import Ide
from webdriver import ELEMENT, wait_until

SCHEMA = "e2e_corpus"
ROUTINES = 5000
PROFILE_ID = "e2e-search-corpus"


class CorpusSearchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env("DISPLAY")
        psql(corpus_sql(SCHEMA, ROUTINES))
        cls.root = tempfile.mkdtemp(prefix="tazlo-e2e-corpus-")
        save_profile(Ide, cls.root, PROFILE_ID, "E2E Corpus")

    @classmethod
    def tearDownClass(cls):
        psql(f"drop schema if exists {SCHEMA} cascade")
        if not os.environ.get("KEEP_E2E"):
            shutil.rmtree(cls.root, ignore_errors=True)

    def content(self, el):
        return self.app.execute("return arguments[0].textContent", {ELEMENT: el})

    def search(self, text, scope, exact=False):
        """Fills the form, searches and answers the summary once the new one shows."""
        app = self.app
        form = ".tazlo-search-window .tazlo-search-texts"
        app.fill(app.wait_for(f"{form} input[aria-label='Search text']"), text)
        app.click(app.find(f"{form} select[aria-label='Search the search text in'] option[value='{scope}']"))
        box = app.find(f"{form} input[type=checkbox]")  # Exact
        if app.execute("return arguments[0].checked", {ELEMENT: box}) != exact:
            app.click(box)
        # A quick search can start and end between two looks: a watcher set
        # before the press notes its start (a Cancel button, the old summary
        # taken away or replaced).
        app.execute("""
            const win = document.querySelector('.tazlo-search-window');
            window.__searchStarted = false;
            if (window.__searchWatch) window.__searchWatch.disconnect();
            const summary = () => { const e = win.querySelector('[data-part=summary]'); return e ? e.textContent : null; };
            const before = summary();
            const seen = () => win.querySelector("[data-action='cancel']") || summary() === null || summary() !== before;
            window.__searchWatch = new MutationObserver(() => { if (seen()) window.__searchStarted = true; });
            window.__searchWatch.observe(win, {childList: true, subtree: true, attributes: true});""")
        app.press(".tazlo-search-window [data-action='search']")
        wait_until(lambda: app.execute("return window.__searchStarted"), 10, what="the search to start")
        app.execute("window.__searchWatch.disconnect()")
        return wait_until(lambda: [self.content(e) for e in app.find_all(".tazlo-search-window [data-part=summary]")], 60,
                          what=f"the summary of {text}")[0]

    def rows(self):
        return self.app.execute(
            "return [...document.querySelectorAll('.tazlo-search-results tr[data-hit]')]"
            ".map(r => [r.dataset.hit, r.dataset.type, r.cells[3].textContent, r.cells[4].textContent])")

    def open_row(self, hit):
        row = self.app.wait_for(f".tazlo-search-results tr[data-hit='{hit}']")
        self.app.pointer_click(row)
        self.app.keys(["Enter"])

    def test_corpus_hits_limit_and_opening_at_the_line(self):
        self.app = app = Ide(self.root)
        app.start()
        self.addCleanup(app.stop, True)
        app.connect_saved()
        app.keys(["Control", "Shift", "d"])
        app.wait_for(".tazlo-search-window", 15)
        wait_until(lambda: app.find_all(f".tazlo-search-window select[aria-label='Schema'] option[value='{SCHEMA}']"), 15, what="the schemas")
        app.click(app.find(f".tazlo-search-window select[aria-label='Schema'] option[value='{SCHEMA}']"))

        # an exact name: that routine alone, not corpus_fn_4320 … 4329
        summary = self.search("corpus_fn_432", "name", exact=True)
        self.assertTrue(summary.startswith("1 object · "), summary)
        self.assertEqual(self.rows(), [[f"{SCHEMA}.corpus_fn_432(n integer)", "FUNCTION", "Name", "Name"]])

        # content only: every routine matches, the limit keeps 1000 lines and flags it;
        # no name query runs, so the table named after the text is not found
        summary = self.search("corpus_every_routine", "content")
        self.assertTrue(summary.startswith("1000 objects, 1000 matching lines · "), summary)
        self.assertIn("Stopped at the maximum results (Preferences › Editor › Search & Replace)", summary)
        # only the rows near the view are drawn; scrolled to the end, the last one is
        rows = self.rows()
        self.assertLess(len(rows), 100)
        self.assertEqual({(r[1], r[2]) for r in rows}, {("FUNCTION", "Content")})
        app.execute("const l = document.querySelector('.tazlo-search-results'); l.scrollTop = l.scrollHeight")
        wait_until(lambda: app.find_all(".tazlo-search-results tr[data-row-index='999'][data-type=FUNCTION]"), 10, what="the last row drawn")
        # which 1000 depends on the server's collation; each shows its own line
        self.assertTrue(all(re.fullmatch(rf"{EVERY_LINE}: v := v \* \d+; -- corpus_every_routine", r[3]) for r in rows), rows[:3])
        app.screenshot("search-7-corpus-limit.png")

        # name or content: the name query finds the table too
        summary = self.search("corpus_every_routine", "both")
        self.assertIn("Stopped at the maximum results", summary)
        self.assertEqual(self.rows()[0], [f"{SCHEMA}.corpus_every_routine_names", "TABLE", "Name", "Name"])

        # one routine's line: it opens in its Program Unit window on that line
        summary = self.search("corpus_unique_needle", "both")
        self.assertTrue(summary.startswith("1 object, 1 matching line · "), summary)
        hit = f"{SCHEMA}.corpus_fn_{NEEDLE}(n integer)"
        self.assertEqual(self.rows(), [[hit, "FUNCTION", "Content", f"{NEEDLE_LINE}: v := v - 1; -- corpus_unique_needle"]])
        self.open_row(hit)
        app.wait_for(".tazlo-pu-window", 30)
        wait_until(lambda: app.caret_line(".tazlo-pu-window") == NEEDLE_LINE, 20, what=f"the caret on line {NEEDLE_LINE}")
        app.screenshot("search-8-corpus-routine-at-line.png")

        # views: their line 2 matches, opened below a CREATE line, so on line 3
        app.keys(["Control", "Shift", "d"])
        summary = self.search("corpus_view_text", "content")
        self.assertTrue(summary.startswith(f"{VIEWS} objects, {VIEWS} matching lines · "), summary)
        rows = self.rows()
        self.assertEqual({(r[1], r[3]) for r in rows}, {("VIEW", "2: 'corpus_view_text'::text AS label,")})
        self.open_row(f"{SCHEMA}.corpus_view_7")
        shown = ".tazlo-window-pane:not([hidden]) .tazlo-sql-window"
        wait_until(lambda: app.caret_line(shown) == 3, 20, what="the caret on line 3 of the view")
        text = app.execute("return [...document.querySelectorAll(arguments[0] + ' .view-lines .view-line')]"
                           ".map(l => l.textContent.replace(/\\u00a0/g, ' ')).join('\\n')", shown)
        self.assertIn(f"CREATE OR REPLACE VIEW {SCHEMA}.corpus_view_7 AS", text)
        self.assertIn("'corpus_view_text'::text AS label", text)
        app.screenshot("search-9-corpus-view-at-line.png")

        # triggers are searched by their definition, next to their function
        app.keys(["Control", "Shift", "d"])
        summary = self.search("corpus_trg_fn", "content")
        self.assertTrue(summary.startswith(f"{TRIGGERS + 1} objects, {TRIGGERS + 1} matching lines · "), summary)
        types = [r[1] for r in self.rows()]
        self.assertEqual(sorted(types), ["FUNCTION"] + ["TRIGGER"] * TRIGGERS)
        self.assertIn([f"{SCHEMA}.corpus_trg_3 on corpus_trg_tbl", "TRIGGER", "Content",
                       f"1: CREATE TRIGGER corpus_trg_3 BEFORE INSERT ON {SCHEMA}.corpus_trg_tbl FOR EACH ROW EXECUTE FUNCTION {SCHEMA}.corpus_trg_fn()"],
                      self.rows())


if __name__ == "__main__":
    unittest.main(verbosity=2)
