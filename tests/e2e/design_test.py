"""End-to-end: the ER Diagram and the Query Builder on schema erd of the
fixture cluster. Tools › ER Diagram with all tables and their related ones is
laid out left to right (no line to erd_ref); design mode draws a new table and
a foreign key, scripts it, saves and reopens the diagram and exports PNG, SVG
and GraphML; Tools › Query Builder joins orders and customers by their key and
previews 100 of 150 rows."""
import math
import os
import re
import struct
import subprocess
import time
import unittest
import xml.etree.ElementTree as ET

import networkx

from exports_test import answer_save_dialog
from fixture import ProfileCase
from ui_shell_test import Ide, env, psql
from webdriver import ELEMENT, OUTPUT, wait_until

CHAIN = 30


def fixture_sql():
    parts = [
        "drop schema if exists erd cascade; drop schema if exists erd_ref cascade;",
        "create schema erd; create schema erd_ref;",
        "create table erd_ref.regions (id int primary key, name text);",
        "create table erd.customers (id int primary key, name text not null, region_id int references erd_ref.regions);",
        "create table erd.orders (id int primary key, customer_id int not null references erd.customers, total numeric(12,2));",
        "create table erd.products (id int primary key, name text);",
        "create table erd.order_items (order_id int references erd.orders, product_id int references erd.products, qty int,"
        " primary key (order_id, product_id));",
        "create table erd.categories (id int primary key, parent_id int references erd.categories);",
        "create table erd.employees (id int primary key, manager_id int references erd.employees, email text unique);",
        "create table erd.wide (id int primary key, customer_id int references erd.customers, "
        + ", ".join(f"c{i:03} text" for i in range(298)) + ");",
        "create table erd.t01 (id int primary key);",
    ]
    for i in range(2, CHAIN + 1):
        parts.append(f"create table erd.t{i:02} (id int primary key, parent_id int references erd.t{i // 2:02});")
    parts.append("insert into erd.customers select g, 'c' || g from generate_series(1, 5) g;")
    parts.append("insert into erd.orders select g, 1 + g % 5, g from generate_series(1, 150) g;")
    return "\n".join(parts)


TABLES = 7 + CHAIN  # customers … wide, t01 … t30
BIG = 100


def big_sql():
    parts = ["drop schema if exists erd_big cascade; create schema erd_big;", "create table erd_big.b001 (id int primary key);"]
    for i in range(2, BIG + 1):
        parts.append(f"create table erd_big.b{i:03} (id int primary key, name text, up_id int references erd_big.b{i // 2:03});")
    return "\n".join(parts)


def identify(path):
    out = subprocess.run(["identify", "-format", "%m %w %h", path], capture_output=True, text=True, check=True).stdout.split()
    return out[0], int(out[1]), int(out[2])


SVG_NS = "{http://www.w3.org/2000/svg}"


class Designer(Ide):
    def button(self, label, scope=""):
        found = wait_until(lambda: self.execute(
            "return [...document.querySelectorAll(arguments[0] + ' button')].find(b => b.textContent.trim() === arguments[1]"
            " && !b.disabled && b.offsetParent) || null;", scope, label), 15, what=f"the button {label}")
        return found[ELEMENT] if isinstance(found, dict) else found

    def main_menu(self, tab, entry):
        for m in self.find_all(".tazlo-menubar-item"):
            if self.text(m).strip() == tab:
                self.pointer_click(m)
                break
        self.pointer_click(self.wait_for(f"[data-entry='{entry}'] button"))

    def choose(self, select_css, value):
        sel = self.wait_for(select_css)
        wait_until(lambda: self.execute("return [...arguments[0].options].some(o => o.value === arguments[1])", {ELEMENT: sel}, value),
                   20, what=f"the option {value}")
        self.pointer_click(sel)
        opt = wait_until(lambda: next((o[ELEMENT] for o in self.cmd("POST", f"/element/{sel}/elements",
                                                                      {"using": "css selector", "value": "option"})
                                        if self.text(o[ELEMENT]).strip() == value), None), 10, what=value)
        self.click(opt)
        self.keys(["Escape"])
        wait_until(lambda: self.execute("return arguments[0].value", {ELEMENT: sel}) == value, 10, what=f"{value} chosen")

    def drag(self, a, b):
        ra, rb = self.rect(a), self.rect(b)
        x0, y0 = int(ra["x"] + ra["width"] / 2), int(ra["y"] + ra["height"] / 2)
        x1, y1 = int(rb["x"] + rb["width"] / 2), int(rb["y"] + rb["height"] / 2)
        self.pointer_drag(x0, y0, x1, y1)

    def drag_by(self, a, dx, dy):
        r = self.rect(a)
        x0, y0 = int(r["x"] + 20), int(r["y"] + r["height"] / 2)
        self.pointer_drag(x0, y0, x0 + dx, y0 + dy)

    def boxes(self, scope):
        return self.execute(
            "return [...document.querySelectorAll(arguments[0] + ' .react-flow__node-erTable')].map(n => {"
            " const m = new DOMMatrixReadOnly(getComputedStyle(n).transform);"
            " return {id: n.dataset.id, x: m.e, y: m.f, w: n.offsetWidth, h: n.offsetHeight}; })", scope)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", head[16:24])


class DesignTest(ProfileCase):
    app_class = Designer
    profile_id = "e2e-design"
    profile_name = "E2E Design"
    folder_prefix = "tazlo-e2e-design-"

    @classmethod
    def prepare(cls):
        env("TAZLO_TEST_PG_PORT")
        psql(fixture_sql())
        psql(big_sql())

    @classmethod
    def cleanup(cls):
        psql("drop schema if exists erd cascade; drop schema if exists erd_ref cascade; drop schema if exists erd_big cascade;")

    def export_pictures(self, app, win, out, name):
        """Exports PNG and SVG through the window's buttons; both are read back by ImageMagick."""
        png, svg = os.path.join(out, f"{name}.png"), os.path.join(out, f"{name}.svg")
        app.pointer_click(app.button("Export PNG…", win))
        answer_save_dialog(png, "Export ER diagram")
        wait_until(lambda: app.execute("return document.body.textContent.includes(arguments[0])", png), 120, what="the PNG notice")
        app.pointer_click(app.button("Export SVG…", win))
        answer_save_dialog(svg, "Export ER diagram")
        wait_until(lambda: app.execute("return document.body.textContent.includes(arguments[0])", svg), 60, what="the SVG notice")
        return png, svg

    def assert_pictures(self, png, svg, keys, tables):
        """The SVG is plain SVG with a line per foreign key; the PNG is the same drawing at twice the size, lines and all."""
        self.assertLess(os.path.getsize(svg), 80_000 + 4_000 * tables)
        root = ET.parse(svg).getroot()
        self.assertEqual(len(list(root.iter(SVG_NS + "foreignObject"))), 0)
        lines = [g for g in root.iter(SVG_NS + "g") if g.get("class") == "lines"][0]
        self.assertEqual(sorted(p.find(SVG_NS + "title").text for p in lines.iter(SVG_NS + "path")), sorted(keys))
        boxes = [g for g in root.iter(SVG_NS + "g") if g.get("class") == "table"]
        self.assertEqual(len(boxes), tables)
        _kind, sw, sh = identify(svg)  # through the SVG reader
        self.assertEqual((sw, sh), (int(root.get("width")), int(root.get("height"))))
        kind, w, h = identify(png)
        self.assertEqual((kind, w, h), ("PNG", sw * 2, sh * 2))
        # a corner of each export kept to look at
        subprocess.run(["convert", png, "-crop", "1600x1000+0+0", "+repage", os.path.join(OUTPUT, f"design-export-{os.path.basename(png)}")], check=True)
        # each line's first stretch leaves its box horizontally: the PNG is not background there
        probes = []
        for p in lines.iter(SVG_NS + "path"):
            pts = [tuple(map(float, m)) for m in re.findall(r"([-\d.]+)[ ,]([-\d.]+)", p.get("d"))[:2]]
            (x0, y0), (x1, _y1) = pts
            x, y = int((x0 + x1)), int(y0 * 2)
            probes.append(f"%[fx:min(min(p{{{x},{y - 2}}}.intensity,p{{{x},{y - 1}}}.intensity),min(p{{{x},{y}}}.intensity,p{{{x},{y + 1}}}.intensity))]")
        got = subprocess.run(["convert", png, "-format", " ".join(probes), "info:"], capture_output=True, text=True, check=True).stdout.split()
        self.assertEqual(len(got), len(keys))
        self.assertEqual([k for k, v in zip(keys, got) if float(v) > 0.9], [])
        # nothing darker than the text colour: no filled black boxes
        darkest = subprocess.run(["convert", png, "-colorspace", "gray", "-format", "%[fx:minima]", "info:"],
                                 capture_output=True, text=True, check=True).stdout
        self.assertGreater(float(darkest), 0.08)

    def start(self):
        app = self.launch()
        return app

    def diagram_of_all(self, schema, count, drawn=True):
        """Tools › ER Diagram with every table of a schema, through the picker."""
        app = self.start()
        app.main_menu("Tools", "session.erDiagram")
        win = "[data-testid=er-diagram]"
        app.wait_for(win)
        self.assertNotIn("not available", app.status() or "")
        app.choose(f"{win} select", schema)
        app.pointer_click(app.button("Add Tables…", win))
        all_shown = app.wait_for(".tazlo-design-picker-all input")
        self.assertIn(f"All shown ({count})", app.text(app.find(".tazlo-design-picker-all")))
        app.pointer_click(all_shown)
        app.pointer_click(app.button(f"Add {count}", ".tazlo-dialog"))
        if drawn:
            wait_until(lambda: len(app.boxes(win)) == count, 60, what="the boxes")
        else:  # taller than the fit at the least zoom: only the boxes in view are drawn
            wait_until(lambda: app.boxes(win) and not app.text(app.find(f"{win} .tazlo-design-progress")).strip(), 60, what="the boxes")
        return app, win

    def test_1_er_diagram_of_the_schema(self):
        app, win = self.diagram_of_all("erd", TABLES)
        wait_until(lambda: len(app.find_all(f"{win} .react-flow__edge")) > 0, 15, what="the lines")
        app.wait_steady("return [...document.querySelectorAll(arguments[0] + ' .react-flow__viewport')].map(v => v.style.transform).join()", win, what="the fit")  # it animates over 300 ms
        app.screenshot("design-1-er-diagram.png")
        boxes = {b["id"]: b for b in app.boxes(win)}
        self.assertNotIn("regions", boxes)
        # referenced tables stand left of the tables that reference them
        self.assertLess(boxes["customers"]["x"], boxes["orders"]["x"])
        self.assertLess(boxes["t01"]["x"], boxes["t02"]["x"])
        self.assertEqual(boxes["wide"]["h"], 280)
        edges = app.execute(f"return [...document.querySelectorAll('{win} .react-flow__edge')].map(e => e.getAttribute('data-id'))")
        self.assertIn("employees_manager_id_fkey", edges)
        self.assertNotIn("customers_region_id_fkey", edges)

        # PNG, SVG and GraphML of the whole diagram
        out = os.path.join(app.home, "out")  # text files go below the home folder
        os.makedirs(out, exist_ok=True)
        png, svg = self.export_pictures(app, win, out, "erd")
        keys = psql("select conname from pg_constraint where contype = 'f' and connamespace = 'erd'::regnamespace"
                    " and confrelid in (select oid from pg_class where relnamespace = 'erd'::regnamespace)").split()
        self.assert_pictures(png, svg, keys, TABLES)
        gml = os.path.join(out, "erd.graphml")
        app.pointer_click(app.button("GraphML…", win))
        answer_save_dialog(gml, "Export the diagram as GraphML")
        wait_until(lambda: os.path.exists(gml) and os.path.getsize(gml) > 0, 30, what="the GraphML")
        app.pointer_click(app.button("Copy as Image", win))
        said = wait_until(lambda: next((t for t in (app.text(n) for n in app.find_all("[data-notice], .tazlo-notice, [role=alert]"))
                                        if "copied" in t), None), 30, what="the copy notice")
        self.assertIn("Diagram copied as an image", said)
        g = networkx.read_graphml(gml)
        self.assertEqual(g.number_of_nodes(), TABLES)
        self.assertEqual(g.number_of_edges(), len(edges))

    def test_2_design_save_and_open(self):
        app = self.start()
        app.main_menu("Tools", "session.erDiagram")
        win = "[data-testid=er-diagram]"
        app.wait_for(win)
        app.choose(f"{win} select", "erd")
        app.pointer_click(app.button("Add Tables…", win))
        app.fill(app.wait_for(".tazlo-design-picker input[type=search]"), "customers")
        app.pointer_click(app.wait_for(".tazlo-design-picker-entry[data-name=customers] input"))
        app.pointer_click(app.wait_for(".tazlo-design-related input"))
        app.pointer_click(app.button("Add 1", ".tazlo-dialog"))
        wait_until(lambda: len(app.boxes(win)) == 1, 20, what="the customers box")

        app.pointer_click(app.button("Edit Design", win))
        app.pointer_click(app.button("New Table…", win))
        app.fill(app.wait_for(".tazlo-dialog input[aria-label=Table]"), "erd_new")
        app.pointer_click(app.button("Column", ".tazlo-dialog"))
        names = app.find_all(".tazlo-dialog input[aria-label=Column]")
        app.fill(names[1], "customer_id")
        app.fill(app.find_all(".tazlo-dialog input[aria-label=Type]")[1], "integer")
        app.pointer_click(app.button("OK", ".tazlo-dialog"))
        wait_until(lambda: len(app.boxes(win)) == 2, 10, what="the new box")
        # the new box stands at the centre, over customers: moved aside by its title bar
        app.drag_by(app.wait_for(f"{win} .react-flow__node[data-id=erd_new] .tazlo-erd-title"), 380, 0)
        app.pointer_click(app.button("Fit", win))
        app.wait_steady("return [...document.querySelectorAll(arguments[0] + ' .react-flow__viewport')].map(v => v.style.transform).join()", win, what="the fit")
        src = app.wait_for(f"{win} .react-flow__node[data-id=erd_new] .react-flow__handle[data-handleid='customer_id|r']")
        dst = app.wait_for(f"{win} .react-flow__node[data-id=customers] .react-flow__handle[data-handleid='id|l']")
        app.drag(src, dst)
        wait_until(lambda: "Script Changes (2)" in app.text(app.find(f"{win} [role=toolbar]")), 10, what="the drawn foreign key")
        wait_until(lambda: app.find_all(f"{win} .react-flow__edge[data-id=erd_new_customer_id_fkey]"), 10, what="its line")
        app.screenshot("design-2-design-mode.png")
        app.pointer_click(app.button("Script Changes (2)", win))
        wait_until(lambda: app.execute("return [...document.querySelectorAll('[data-window-tab]')].some(t => t.textContent.includes('Design of erd'))"),
                   15, what="the script window")
        app.wait_steady("return document.body.innerText", what="the script drawn")
        app.screenshot("design-3-script.png")
        # back to the diagram, save it, open it in a new window
        tab = app.execute("return [...document.querySelectorAll('[data-window-tab]')].find(t => t.textContent.includes('ER Diagram 1'))")
        app.pointer_click(tab[ELEMENT])
        before = {b["id"]: (round(b["x"]), round(b["y"])) for b in app.boxes(win)}
        path = os.path.join(app.home, "erd.tazloerd")
        app.pointer_click(app.button("Save…", win))
        answer_save_dialog(path, "Save the diagram")
        wait_until(lambda: os.path.exists(path), 20, what="the saved diagram")
        app.main_menu("Tools", "session.erDiagram")
        wait_until(lambda: app.execute("return [...document.querySelectorAll('[data-window-tab]')].some(t => t.textContent.includes('ER Diagram 2'))"),
                   10, what="a second diagram")
        second = "[data-testid=er-diagram]:not([hidden])"
        live = lambda: [w for w in app.find_all("[data-testid=er-diagram]") if app.execute("return !!arguments[0].offsetParent", {ELEMENT: w})]
        wait_until(lambda: len(live()) == 1 and not app.execute("return arguments[0].querySelector('.react-flow__node')", {ELEMENT: live()[0]}), 10, what="the empty diagram")
        open_button = wait_until(lambda: app.execute(
            "return [...document.querySelectorAll('[data-testid=er-diagram] button')].find(b => b.offsetParent && b.textContent.trim() === 'Open…' && !b.disabled) || null"),
            20, what="Open…")
        app.pointer_click(open_button[ELEMENT])
        answer_save_dialog(path, "Open a diagram")
        def reopened():
            ids = app.execute("return [...document.querySelectorAll('.react-flow__node-erTable')].filter(n => n.offsetParent)"
                              ".map(n => { const m = new DOMMatrixReadOnly(getComputedStyle(n).transform); return [n.dataset.id, Math.round(m.e), Math.round(m.f)]; })")
            return ids if len(ids) == 2 else None
        got = wait_until(reopened, 30, what="the reopened boxes")
        self.assertEqual({i: (x, y) for i, x, y in got}["customers"], before["customers"])
        self.assertIn("erd_new", [i for i, _x, _y in got])
        app.screenshot("design-4-reopened.png")
        # Query Data on a box opens its rows in a SQL window
        app.wait_steady("return [...document.querySelectorAll(arguments[0] + ' .react-flow__viewport')].map(v => v.style.transform).join()", win, what="the fit")  # it animates over 300 ms

        def menu():
            title = app.execute("return [...document.querySelectorAll('.react-flow__node[data-id=customers] .tazlo-erd-name')].find(t => t.offsetParent)")
            if not app.find_all(".tazlo-context-menu"):
                app.pointer_click(title[ELEMENT], button=2)
            return next((i for i in app.find_all(".tazlo-context-menu [role=menuitem]") if app.text(i).strip() == "Query Data"), None)
        item = wait_until(menu, 10, interval=0.5, what="Query Data")
        app.pointer_click(item)
        wait_until(lambda: app.execute("return [...document.querySelectorAll('[data-window-tab]')].some(t => t.textContent.trim().startsWith('customers'))"),
                   15, what="the SQL window of customers")
        tab = app.execute("return [...document.querySelectorAll('[data-window-tab]')].find(t => t.textContent.includes('ER Diagram 2'))")
        app.pointer_click(tab[ELEMENT])
        png = os.path.join(self.root, "two.png")
        app.pointer_click(app.execute("return [...document.querySelectorAll('[data-testid=er-diagram] button')].find(b => b.offsetParent && b.textContent.trim() === 'Export PNG…')")[ELEMENT])
        answer_save_dialog(png, "Export ER diagram")
        wait_until(lambda: os.path.exists(png) and os.path.getsize(png) > 0, 90, what="the PNG")  # drawn in software
        boxes = app.execute("return [...document.querySelectorAll('.react-flow__node-erTable')].filter(n => n.offsetParent)"
                            ".map(n => { const m = new DOMMatrixReadOnly(getComputedStyle(n).transform); return [m.e, m.f, n.offsetWidth, n.offsetHeight]; })")
        w = max(x + bw for x, _y, bw, _h in boxes) - min(x for x, *_ in boxes)
        h = max(y + bh for _x, y, _w, bh in boxes) - min(y for _x, y, *_ in boxes)
        self.assertEqual(png_size(png), (int(math.ceil(w + 80)) * 2, int(math.ceil(h + 80)) * 2))

    def test_4_export_of_a_hundred_related_tables(self):
        app, win = self.diagram_of_all("erd_big", BIG, drawn=False)
        app.wait_steady("return [...document.querySelectorAll(arguments[0] + ' .react-flow__viewport')].map(v => v.style.transform).join()", win, what="the fit")
        # a selected box is not drawn selected
        app.pointer_click(app.execute("return [...document.querySelectorAll('.react-flow__node[data-id=b001] .tazlo-erd-name')].find(t => t.offsetParent)")[ELEMENT])
        app.screenshot("design-5-hundred-tables.png")
        out = os.path.join(app.home, "out")
        os.makedirs(out, exist_ok=True)
        png, svg = self.export_pictures(app, win, out, "big")
        keys = psql("select conname from pg_constraint where contype = 'f' and connamespace = 'erd_big'::regnamespace").split()
        self.assertEqual(len(keys), BIG - 1)
        self.assert_pictures(png, svg, keys, BIG)

    def test_3_query_builder_previews_a_join(self):
        app = self.start()
        app.main_menu("Tools", "tools.queryBuilder")
        win = "[data-testid=query-builder]"
        app.wait_for(win)
        self.assertNotIn("not available", app.status() or "")
        app.choose(f"{win} select", "erd")
        app.pointer_click(app.button("Add Tables…", win))
        for name in ("orders", "customers"):
            app.pointer_click(app.wait_for(f".tazlo-design-picker-entry[data-name={name}] input"))
        app.pointer_click(app.button("Add 2", ".tazlo-dialog"))
        wait_until(lambda: len(app.find_all(f"{win} .react-flow__node")) == 2, 20, what="two boxes")
        wait_until(lambda: app.find_all(f"{win} .react-flow__edge"), 10, what="the automatic join")
        app.wait_steady("return [...document.querySelectorAll(arguments[0] + ' .react-flow__node')].map(n => n.style.transform).join()", win,
                        what="the boxes in place")
        app.pointer_click(app.wait_for(f"{win} input[aria-label='Show orders.id']"))
        app.pointer_click(app.wait_for(f"{win} input[aria-label='Show customers.name']"))
        cond = app.wait_for(f"{win} tr[data-field='customers.name'] input[aria-label=Condition]")
        app.pointer_click(cond)
        app.type(cond, "like 'c%'")
        app.pointer_click(app.wait_for(f"{win} [role=tab][data-tab=sql]"))
        sql = app.wait_text("[data-testid=qb-sql]")
        self.assertEqual(sql, "SELECT orders.id,\n       customers.name\n  FROM erd.customers\n  JOIN erd.orders\n    ON orders.customer_id = customers.id\n"
                              " WHERE customers.name like 'c%'")
        app.pointer_click(app.button("Run", win))
        count = app.wait_text("[data-testid=qb-results] .tazlo-qb-count", lambda t: "rows" in t, 30)
        self.assertEqual(count, "100 rows shown; there are more (Open in SQL Window to fetch them all)")
        app.screenshot("design-5-query-builder.png")
        self.assertEqual(psql("select count(*) from erd.orders").strip(), "150")


if __name__ == "__main__":
    unittest.main(verbosity=2)
