"""End-to-end: charts, the geometry map and the data profile from the result
grid of the real executable against the fixture cluster. Each chart type is
drawn, the chart is copied and exported as PNG and SVG, a shape of the map is
clicked, and the rows are profiled and saved as Word and PDF documents that
LibreOffice and poppler read back."""
import os
import shutil
import struct
import subprocess
import unittest

from exports_test import Exporter, answer_save_dialog
from fixture import TableWindowCase, psql
from webdriver import ELEMENT, OUTPUT, wait_until

TABLE = "tazlo_e2e_chart"
PROFILE_ID = "e2e-chart"
REGIONS = ["North", "South", "East", "West", "Centre", "Coast", "Hills", "Lakes", "Isles", "Plains", "Forest", "<b>&amp"]


def point_hex(x, y, srid=4326):
    return (b"\x01" + struct.pack("<II", 1 | 0x20000000, srid) + struct.pack("<dd", x, y)).hex()


def square_hex(x, y, d):
    ring = [(x, y), (x + d, y), (x + d, y + d), (x, y + d), (x, y)]
    return (b"\x01" + struct.pack("<III", 3 | 0x20000000, 4326, 1) + struct.pack("<I", 5)
            + b"".join(struct.pack("<dd", *p) for p in ring)).hex()


class Charter(Exporter):
    def option(self, label, value):
        """Picks an option of a labelled select (a WebDriver click on the option)."""
        self.click(self.find(f".tazlo-dialog select[aria-label='{label}'] option[value='{value}']"))

    def dialog(self, prefix):
        return self.wait_for(f".tazlo-dialog[aria-label^='{prefix}']", 30)


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
class ChartsTest(TableWindowCase):
    app_class = Charter
    table = TABLE
    profile_id = PROFILE_ID
    profile_name = "E2E Charts"
    folder_prefix = "tazlo-e2e-charts-"

    @classmethod
    def make_table(cls):
        values = []
        for i in range(96):
            region = REGIONS[i % 12].replace("'", "''")
            geom = point_hex(10 + (i % 12), 50 + i // 12 * 0.2) if i % 5 else square_hex(10 + (i % 12), 46, 0.5)
            values.append(f"({i + 1}, '{region}', {(i * 37) % 500 + 0.25}, date '2026-01-01' + {i % 60}, '{geom}',"
                          f" {'null' if i % 7 == 0 else repr('code-' + str(i % 9) + 'X')})")
        psql(f"drop table if exists {TABLE}; create table {TABLE} (id int primary key, region text, amount numeric,"
             f" day date, g text, code text); insert into {TABLE} values {', '.join(values)}")

    def open_result(self):
        app = self.open_window()
        app.run_sql(f"select region, amount, day, g, code from {TABLE} order by id")
        app.header("region")
        app.wait_status(lambda s: "96 rows fetched" in s or "of 96" in s, "the rows")
        return app

    def test_1_every_chart_type_copied_and_exported(self):
        app = self.open_result()
        app.pointer_click(app.tool("Chart: the rows the grid shows as bars, lines, areas, a pie or a scatter plot"))
        dialog = app.dialog("Chart: ")
        text = app.text(dialog)
        self.assertIn("amount by region", text)
        self.assertIn("96 rows of the grid (its filter applies).", text)
        self.assertEqual(len(app.find_all(".tc-chart path[fill^='var(--tazlo-chart-1']")), 12, "one column per region")
        app.screenshot("charts-1-columns.png")
        for kind, shot in [("barH", None), ("line", "charts-2-line.png"), ("area", None), ("pie", "charts-3-pie.png"), ("scatter", None)]:
            app.option("Chart type", kind)
            app.wait_frame()
            if shot:
                app.screenshot(shot)
            if kind == "pie":
                self.assertEqual(len(app.find_all(".tc-chart path[data-slice]")), 8)
                app.wait_text(".tazlo-dialog .tc-note", lambda t: "5 more categories are in Other." in t)
                self.assertTrue(app.find_all(".tc-chart path[data-slice='Other']"))
            if kind == "scatter":
                app.wait_text(".tazlo-dialog .tc-chart", lambda t: "Nothing to draw: choose two number columns." in t)
        app.option("Chart type", "bar")
        app.answer("Copy image")
        # an error shows as a notice with text (empty live regions are always there)
        notices = lambda: [t for t in (app.text(e).strip() for e in app.find_all(".tazlo-notice, [role=alert]")) if t]
        wait_until(lambda: "Chart copied as an image." in app.status_bar() or notices(), 20, what="the copy's outcome")
        self.assertIn("Chart copied as an image.", app.status_bar(), notices())
        # The clipboard takes PNG images only, whole ones.
        for junk in ["bm90IGEgcG5n", "iVBORw0KGgoAAAAA", "", "%%%"]:
            ok, answer = app.invoke("plugin:clipboard-manager|write_image", {"base64": junk})
            self.assertFalse(ok, junk)
            self.assertIn("could not be copied to the clipboard", str(answer))
        png = os.path.join(self.out, "chart.png")
        app.answer("Export PNG…")
        answer_save_dialog(png, "Export the chart")
        wait_until(lambda: f"Chart exported to {png}" in app.status_bar(), 30, what="the PNG")
        with open(png, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", head[16:24])
        self.assertGreaterEqual(width, 1520)
        svg = os.path.join(self.out, "chart.svg")
        app.answer("Export SVG…")
        answer_save_dialog(svg, "Export the chart")
        wait_until(lambda: f"Chart exported to {svg}" in app.status_bar(), 30, what="the SVG")
        with open(svg, encoding="utf-8") as f:
            body = f.read()
        self.assertIn("<svg", body)
        self.assertIn("&lt;b&gt;&amp;amp", body, "category names are text, not markup")
        self.assertNotIn("<b>", body)
        self.assertNotIn("var(--", body, "theme colours are written out")
        subprocess.run(["pdftoppm", "-v"], capture_output=True)  # poppler is there for the profile test

    def test_2_map_of_a_geometry_column(self):
        app = self.open_result()
        app.pointer_click(app.tool("Map: the PostGIS geometries of the rows the grid shows, drawn on their coordinates"))
        dialog = app.dialog("Map: ")
        app.wait_text(".tazlo-dialog .tc-note", lambda t: "96 shapes · SRID 4326 · drawn on their coordinates, no map underneath" in t)
        self.assertIn("Click a shape to see its row.", app.text(dialog))
        shape = app.find(".tc-shape[data-row='6'] path")
        app.pointer_click(shape)
        panel = app.wait_text(".tc-map-panel", lambda t: "Row 6" in t)
        self.assertIn("Coast", panel)
        wkt = app.execute("return document.querySelector('.tc-wkt textarea').value")
        self.assertEqual(wkt, "POLYGON((15 46, 15.5 46, 15.5 46.5, 15 46.5, 15 46))")
        app.screenshot("charts-4-map-selected.png")

    def test_3_profile_printed_and_saved_as_word_and_pdf(self):
        app = self.open_result()
        app.pointer_click(app.tool("Data profiling: completeness, distinct values, statistics, histograms, patterns and outliers of each column"))
        window = app.dialog("Data profile: ")
        text = app.text(window)
        self.assertIn("96 rows", text)
        self.assertIn("5 columns", text)
        self.assertIn("1 with NULLs", text)
        self.assertIn("96 rows fetched in the grid.", text)
        # The code column: patterns and NULLs.
        rows = app.find_all(".tp-columns tbody tr")
        app.pointer_click(rows[4])
        details = wait_until(lambda: (lambda t: t if "Patterns" in t else None)(
            app.execute("return document.querySelector('.tp-details').textContent")), 15, what="the column's patterns")
        self.assertIn("aaaa-9A", details)
        app.screenshot("charts-5-profile.png")
        # Only two columns for the documents.
        for name in ["region", "day", "g"]:
            app.pointer_click(app.find(f".tp-columns input[aria-label='Tick {name}']"))
        app.wait_text(".tazlo-dialog .tp-footnote", lambda t: t.startswith("2 of 5 columns ticked"))
        docx = os.path.join(self.out, "profile.docx")
        app.answer("Word…")
        answer_save_dialog(docx, "Export the data profile to Word document")
        wait_until(lambda: os.path.exists(docx) and os.path.getsize(docx) > 0, 60, what="the Word document")
        self.assertIn("No errors detected", subprocess.run(["unzip", "-t", docx], capture_output=True, text=True).stdout)
        subprocess.run(["soffice", f"-env:UserInstallation=file://{self.root}/lo", "--headless", "--convert-to", "txt:Text",
                        "--outdir", self.out, docx], check=True, capture_output=True, timeout=180, env=dict(os.environ, HOME=self.root))
        with open(os.path.join(self.out, "profile.txt"), encoding="utf-8-sig") as f:
            words = f.read()
        for expected in ["Data profile:", "amount", "code", "Distinct and unique values", "Patterns"]:
            self.assertIn(expected, words)
        self.assertNotIn("Length distribution\nregion", words)
        pdf = os.path.join(self.out, "profile.pdf")
        app.answer("PDF…")
        answer_save_dialog(pdf, "Export the data profile to PDF document")
        wait_until(lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0, 120, what="the PDF")
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        self.assertRegex(info, r"Title:\s+Data profile: ")
        pages = int([line.split()[-1] for line in info.splitlines() if line.startswith("Pages:")][0])
        self.assertGreaterEqual(pages, 2)
        self.assertIn("595.28 x 841.89", info)
        # text a reader finds, not pictures of pages
        found = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout
        for expected in ["Data profile:", "amount", "code", "Distinct and unique values", "Patterns", "aaaa-9A"]:
            self.assertIn(expected, found)
        images = subprocess.run(["pdfimages", "-list", pdf], capture_output=True, text=True, check=True).stdout
        self.assertEqual(len(images.strip().splitlines()), 2, images)  # the list's header lines only
        os.makedirs(OUTPUT, exist_ok=True)
        subprocess.run(["pdftoppm", "-png", "-r", "60", pdf, os.path.join(OUTPUT, "charts-6-profile-pdf")], check=True)
        self.assertTrue(any(n.startswith("charts-6-profile-pdf") for n in os.listdir(OUTPUT)))
        # Every page shows something: a grey picture of it is not all white.
        for page in range(1, pages + 1):
            pgm = subprocess.run(["pdftoppm", "-gray", "-r", "20", "-f", str(page), "-l", str(page), pdf],
                                 capture_output=True, check=True).stdout
            pixels = pgm.split(b"\n", 3)[3]
            dark = sum(1 for b in pixels if b < 200)
            self.assertGreater(dark, len(pixels) // 200, f"page {page} is blank")


if __name__ == "__main__":
    unittest.main(verbosity=2)
