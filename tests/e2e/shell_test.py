"""End-to-end tests of the desktop shell: the real executable in its web
view under Xvfb, driven through WebKitWebDriver."""
import http.server
import os
import shutil
import signal
import socketserver
import subprocess
import tempfile
import threading
import unittest

from webdriver import OUTPUT, App, WebDriverError, hold, send_delete_window, wait_until, web_processes, x_window
import native_dialog


class ForeignSite:
    """A page of another origin on 127.0.0.1 that tries to call the core."""

    PAGE = b"""<!doctype html><title>foreign</title><script>
      window.__tried = false;
      try { window.webkit.messageHandlers.tazlo.postMessage(
              JSON.stringify({id: 1, cmd: "plugin:fs|read_text_file", args: {path: "/etc/hostname"}}));
            window.__tried = true; } catch (e) {}
    </script>"""

    def __enter__(self):
        page = self.PAGE
        self.hits = hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *a):
                pass

        class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
            daemon_threads = True  # the web view may hold a connection open without a request
            block_on_close = False

        self.server = Server(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/page.html"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


class ShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App()
        cls.app.start()
        cls.app.wait_ready()
        # The main window as the interface first shows it, before its start
        # screen moves on to the next stage (and resizes it).
        cls.first_look = {c: cls.app.invoke(f"plugin:window|{c}")
                          for c in ["is_visible", "inner_size", "is_decorated", "is_resizable", "title"]}

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def setUp(self):
        self.app.switch_to(self.app.main_handle)

    def test_interface_shows_from_embedded_assets(self):
        app = self.app
        self.assertTrue(app.url().startswith("tazlo://app/"))
        ok, report = app.invoke("diagnostics_report")
        self.assertTrue(ok, report)
        self.assertEqual(report["os"], "linux")
        # Every script and style sheet of the page came from the asset table.
        sources = app.execute("return [...document.querySelectorAll('script[src], link[href]')]"
                              ".map(e => e.src || e.href)")
        self.assertTrue(sources)
        for src in sources:
            self.assertTrue(src.startswith("tazlo://app/"), src)
        # The start screen's script and the chunks it loads later are plain
        # ASCII: the web view parses any wider text more slowly.
        wide = app.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const entry = document.querySelector('script[type=module][src]').src;"
            "const wideAt = (t) => { const i = t.search(/[^\\x00-\\x7f]/); return i < 0 ? null : JSON.stringify(t.slice(i, i + 20)); };"
            "fetch(entry).then((r) => r.text()).then(async (t) => {"
            "  const urls = [entry, ...new Set((t.match(/assets\\/[\\w.-]+\\.js/g) || []).map((p) => new URL('/' + p, entry).href))];"
            "  const found = [];"
            "  for (const u of urls) { const w = wideAt(await (await fetch(u)).text()); if (w) found.push(u + ': ' + w); }"
            "  done({count: urls.length, wide: found});"
            "}).catch((e) => done({error: String(e)}));")
        self.assertNotIn("error", wide, wide)
        self.assertGreater(wide["count"], 2, wide)
        self.assertEqual(wide["wide"], [])
        # Shown by the interface itself; the configured start-up window.
        self.assertEqual(self.first_look, {
            "is_visible": (True, True),
            "inner_size": (True, {"width": 600, "height": 350}),
            "is_decorated": (True, False),
            "is_resizable": (True, False),
            "title": (True, "Tazlo IDE for PostgreSQL"),
        })
        # Files the table lacks fall back to the main page.
        status = app.execute_async(
            "const done = arguments[0];"
            "fetch('/no/such/file').then(r => r.text()).then(t => done(t.includes('id=\"root\"')), e => done(String(e)));")
        self.assertIs(status, True)
        app.screenshot("shell-main.png")

    def test_start_screen_draws_before_the_areas_load(self):
        app = self.app
        # the start screen's own script is small: the areas (editor, grid,
        # designer, reports, ...) are not in it
        entry = app.execute("return document.querySelector('script[type=module][src]').src")
        size = app.execute_async(
            "const done = arguments[1]; fetch(arguments[0]).then(r => r.text()).then(t => done(t.length), e => done(String(e)));",
            entry)
        self.assertIsInstance(size, int, size)
        self.assertLess(size, 1_000_000)
        # they are asked for once the start screen is shown, and installed after it
        marks = wait_until(lambda: (lambda m: m if "start:areas-installed" in m else None)(app.execute(
            "return Object.fromEntries(performance.getEntriesByType('mark').map(m => [m.name, m.startTime]))")),
            30, what="the areas installed")
        self.assertLess(marks["start:start-screen"], marks["start:areas-asked"])
        self.assertLess(marks["start:areas-asked"], marks["start:areas-installed"])
        app.screenshot("shell-start.png")

    def test_command_round_trip(self):
        cases = [
            # command, args, ok, expected answer (or part of the failure text)
            ("set_caption_color", {"color": None}, True, None),
            ("write_app_log", {"level": "info", "message": "from the end-to-end test"}, True, None),
            ("Load_connections", {}, False, "Command Load_connections not found"),
            ("write_app_log", {"level": "info"}, False, "command write_app_log missing required key message"),
            ("plugin:app|version", {}, True, "26.1.2"),
            ("plugin:app|name", {}, True, "Tazlo IDE for PostgreSQL"),
            ("plugin:app|identifier", {}, True, "com.halvane.tazlocommunity"),
            # Nothing is downloaded or installed before a check found an update.
            ("plugin:updater|download", {}, False, "There is no update to download: check for updates first."),
            ("plugin:updater|install", {}, False, "There is no verified update to install: download it first."),
        ]
        for command, args, ok, expected in cases:
            with self.subTest(command=command, args=args):
                got_ok, value = self.app.invoke(command, args)
                self.assertEqual(got_ok, ok, value)
                if ok:
                    self.assertEqual(value, expected)
                else:
                    self.assertEqual(value, expected)
        log = os.path.join(self.app.home, ".local", "share", "tazlo-community", "tazlo.log")
        with open(log) as f:
            self.assertIn("INFO from the end-to-end test", f.read())

    def test_large_answers_arrive_whole(self):
        # Small and large answers take different ways into the page: the same
        # text, once short and once far longer, must come back the same.
        pieces = [
            # bytes of the file, the text the page gets (None: as decoded)
            (b"it's \\ back\\slash \\' '\\", None),
            ('"quoted" </script><script>alert(1)</script>'.encode(), None),
            ("line\u2028sep\u2029para \u20ac \u2014 \U0001d11e".encode(), None),
            (b"nul\0here tab\tnew\nline\r", None),
            (b"bad \xff bytes \xe2", "bad \ufffd bytes \ufffd"),
        ]
        for data, text in pieces:
            for count in (1, 1100000 // len(data) + 1):
                with self.subTest(data=data, count=count):
                    path = os.path.join(self.app.home, "answer.txt")
                    with open(path, "wb") as f:
                        f.write(data * count)
                    ok, value = self.app.invoke("plugin:fs|read_text_file", {"path": path})
                    self.assertTrue(ok, value)
                    self.assertEqual(value, (text or data.decode()) * count)

    def test_window_commands_of_the_grant(self):
        cases = [
            ("plugin:window|minimize", {}, False, "plugin:window|minimize is not permitted."),
            ("plugin:window|set_position", {"x": 1, "y": 1}, False, "plugin:window|set_position is not permitted."),
            ("plugin:tray|new", {}, False, "plugin:tray|new is not available in this version."),
            ("plugin:opener|open_url", {"url": "file:///etc/passwd"}, False,
             "plugin:opener|open_url is not permitted for the address file:///etc/passwd."),
            ("plugin:window|set_min_size", {"label": "debugger", "width": -1, "height": 400}, False,
             "The size -1 × 400 is not valid."),
            ("plugin:window|set_min_size", {"label": "debugger", "width": "wide", "height": 400}, False,
             "plugin:window|set_min_size needs a width and a height"),
            ("plugin:window|set_min_size", {"label": "debugger"}, False, "plugin:window|set_min_size needs a width and a height"),
            ("plugin:window|set_min_size", {"label": "debugger", "width": 0, "height": 0}, True, None),
            ("plugin:window|set_size", {"label": "debugger", "width": 640, "height": 400}, True, None),
            ("plugin:window|unmaximize", {"label": "debugger"}, True, None),
            ("plugin:window|maximize", {"label": "debugger"}, True, None),
            ("plugin:window|center", {"label": "debugger"}, True, None),
            ("plugin:window|set_title", {"label": "debugger", "value": "Debugger"}, True, None),
            ("plugin:window|show", {"label": "nowhere"}, False, 'There is no window with the label "nowhere".'),
        ]
        with self.own_window():
            for command, args, ok, expected in cases:
                with self.subTest(command=command):
                    self.assertEqual(self.app.invoke(command, args), (ok, expected))
            self.assertEqual(self.app.invoke("plugin:window|title", {"label": "debugger"}), (True, "Debugger"))

    def own_window(self):
        """A granted window of the test's own ("debugger"), which the interface does not resize."""
        app = self.app
        test = self

        class Own:
            def __enter__(self):
                test.assertEqual(app.invoke("plugin:webview|create_webview_window", {
                    "label": "debugger", "options": {"url": "index.html?view=debugger", "width": 500,
                                                     "height": 300}}), (True, None))
                return self

            def __exit__(self, *exc):
                app.invoke("plugin:window|destroy", {"label": "debugger"})
                wait_until(lambda: "debugger" not in app.invoke("plugin:window|get_all_windows")[1],
                           what="the window to go")
        return Own()

    def test_window_stages(self):
        with self.own_window():
            self.check_window_stages()

    def check_window_stages(self):
        app = self.app
        ok, monitors = app.invoke("plugin:window|available_monitors")
        self.assertTrue(ok, monitors)
        screen = monitors[0]["size"]
        stages = [
            # the calls of a stage, then the expected size and resizability
            ([("set_decorations", {"value": True}), ("unmaximize", {}), ("set_resizable", {"value": False}),
              ("set_size", {"width": 980, "height": 640}), ("center", {})], (980, 640), False),
            ([("set_resizable", {"value": True}), ("set_size", {"width": 1200, "height": 700}), ("center", {})],
             (1200, 700), True),
            # a minimum size holds a resizable window at least that large
            ([("set_min_size", {"width": 1024, "height": 640}), ("set_size", {"width": 640, "height": 400}),
              ("center", {})], (1024, 640), True),
            ([("set_min_size", {"width": 0, "height": 0}), ("set_decorations", {"value": False}),
              ("set_resizable", {"value": False}), ("set_size", {"width": 600, "height": 350}), ("center", {})],
             (600, 350), False),
        ]
        for calls, (width, height), resizable in stages:
            with self.subTest(size=(width, height)):
                for command, args in calls:
                    self.assertEqual(app.invoke(f"plugin:window|{command}", dict(args, label="debugger")),
                                     (True, None), command)

                def settled():
                    ok, size = app.invoke("plugin:window|inner_size", {"label": "debugger"})
                    ok2, pos = app.invoke("plugin:window|outer_position", {"label": "debugger"})
                    want = {"x": (screen["width"] - width) // 2, "y": (screen["height"] - height) // 2}
                    return size == {"width": width, "height": height} and abs(pos["x"] - want["x"]) <= 1 \
                        and abs(pos["y"] - want["y"]) <= 1
                wait_until(settled, 5, what=f"the window at {width} x {height}, centred")
                self.assertEqual(app.invoke("plugin:window|is_resizable", {"label": "debugger"}),
                                 (True, resizable))

    def test_file_commands_stay_in_their_scopes(self):
        app = self.app
        home, appdata = app.home, app.appdata
        os.makedirs(appdata, exist_ok=True)
        outside = os.path.join(app.tmp, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "secret.txt"), "w") as f:
            f.write("keep")
        os.symlink(outside, os.path.join(appdata, "link-out"))
        cases = [
            # command, args, ok, file that must (not) exist afterwards
            ("plugin:fs|write_text_file", {"path": f"{home}/notes.txt", "data": "hello"}, True, f"{home}/notes.txt"),
            ("plugin:fs|write_text_file", {"path": f"{outside}/new.txt", "data": "x"}, False, f"{outside}/new.txt"),
            ("plugin:fs|write", {"path": f"{home}/bytes.bin", "data": [1, 2]}, False, f"{home}/bytes.bin"),
            ("plugin:fs|write", {"path": f"{appdata}/bytes.bin", "data": [1, 2]}, True, f"{appdata}/bytes.bin"),
            ("plugin:fs|write", {"path": f"{appdata}/link-out/evil.bin", "data": [1]}, False, f"{outside}/evil.bin"),
            ("plugin:fs|write", {"path": f"{appdata}/../../../../outside/dots.bin", "data": [1]}, False,
             f"{outside}/dots.bin"),
            ("plugin:fs|mkdir", {"path": f"{home}/made"}, False, f"{home}/made"),
            ("plugin:fs|mkdir", {"path": f"{appdata}/made"}, True, f"{appdata}/made"),
            ("plugin:fs|write_text_file", {"path": "relative.txt", "data": "x"}, False, f"{home}/relative.txt"),
        ]
        for command, args, ok, path in cases:
            with self.subTest(command=command, path=args["path"]):
                got_ok, value = app.invoke(command, args)
                self.assertEqual(got_ok, ok, value)
                self.assertEqual(os.path.exists(path), ok)
        with open(os.path.join(outside, "secret.txt")) as f:
            self.assertEqual(f.read(), "keep")
        self.assertEqual(app.invoke("plugin:fs|read_text_file", {"path": f"{home}/notes.txt"}), (True, "hello"))
        self.assertEqual(app.invoke("plugin:fs|read", {"path": f"{appdata}/bytes.bin"}), (True, [1, 2]))
        ok, text = app.invoke("plugin:fs|read", {"path": f"{home}/notes.txt"})
        self.assertFalse(ok)
        self.assertIn("outside the folders", text)
        self.assertEqual(app.invoke("plugin:fs|read_text_file", {"path": f"{outside}/secret.txt"})[0], False)
        self.assertEqual(app.invoke("plugin:fs|exists", {"path": f"{appdata}/bytes.bin"}), (True, True))

    def test_windows_by_label(self):
        app = self.app
        before = set(app.window_handles())
        self.assertEqual(app.invoke("plugin:webview|create_webview_window",
                                    {"label": "debugger", "options": {"url": "index.html?view=debugger",
                                                                      "title": "Debugger", "width": 500, "height": 300}}),
                         (True, None))
        self.assertEqual(app.invoke("plugin:webview|create_webview_window",
                                    {"label": "other", "options": {"url": "index.html", "width": 400, "height": 300}}),
                         (True, None))
        taken = app.invoke("plugin:webview|create_webview_window", {"label": "other", "options": {}})
        self.assertEqual(taken, (False, 'A window with the label "other" already exists.'))
        foreign = app.invoke("plugin:webview|create_webview_window",
                             {"label": "web", "options": {"url": "http://127.0.0.1:9/"}})
        self.assertFalse(foreign[0])
        handles = wait_until(lambda: len(set(app.window_handles()) - before) == 2 and app.window_handles(),
                             what="two new windows")
        labels = {}
        for h in set(handles) - before:
            app.switch_to(h)
            wait_until(lambda: app.execute("return !!window.__tazlo"), what="the page")
            labels[app.execute("return window.__tazloLabel")] = h

        app.switch_to(labels["debugger"])
        self.assertEqual(app.invoke("plugin:app|version"), (True, "26.1.2"))
        self.assertTrue(app.invoke("diagnostics_report")[0])
        # Window events are addressed by label.
        app.execute("window.__got = []; window.__tazlo && null;"
                    "const t = window.__tazlo; const old = t.event;"
                    "t.event = (n, p, s) => { window.__got.push([n, p, s]); old.call(t, n, p, s); };")
        app.switch_to(app.main_handle)
        self.assertEqual(app.invoke("plugin:event|emit_to", {"target": "debugger", "event": "debugger:ping",
                                                             "payload": {"n": 1}}), (True, None))
        app.switch_to(labels["debugger"])
        got = wait_until(lambda: app.execute("return window.__got"), what="the event")
        self.assertEqual(got, [["debugger:ping", {"n": 1}, "main"]])

        # Another label: the page loads, but the core answers none of its calls.
        app.switch_to(labels["other"])
        for command in ["plugin:app|version", "plugin:window|is_visible", "diagnostics_report"]:
            with self.subTest(window="other", command=command):
                self.assertEqual(app.invoke(command),
                                 (False, 'The window "other" may not call the application\'s commands.'))

        # Closing the debugger window does not end the program.
        app.switch_to(labels["debugger"])
        app.execute("setTimeout(() => window.__tazlo.invoke('plugin:window|close'), 20); return true;")
        app.switch_to(app.main_handle)
        wait_until(lambda: labels["debugger"] not in app.window_handles(), what="the debugger window to close")
        self.assertEqual(app.invoke("plugin:app|version"), (True, "26.1.2"))
        self.assertEqual(app.invoke("plugin:window|get_all_windows"), (True, ["main", "other"]))
        app.invoke("plugin:window|destroy", {"label": "other"})

    def test_other_origins_are_refused(self):
        app = self.app
        with ForeignSite() as site:
            # The refused navigation never completes; do not wait long for it.
            app.cmd("POST", "/timeouts", {"pageLoad": 1500})
            try:
                app.navigate(site.url)
            except Exception:
                pass
            app.cmd("POST", "/timeouts", {"pageLoad": 300000})
            self.assertTrue(app.url().startswith("tazlo://app/"), app.url())
            self.assertEqual(app.invoke("plugin:app|version"), (True, "26.1.2"))
            # Not even requested: the window never showed the foreign page.
            self.assertEqual(site.hits, [])
            # A frame of ours pointing there is refused the same way.
            app.execute("const f = document.createElement('iframe'); f.src = arguments[0];"
                        "document.body.appendChild(f);", site.url)
            app.wait_frame()
            self.assertEqual(site.hits, [])

    def test_reload_keys_do_not_reload(self):
        app = self.app
        app.execute("window.__kept = 42;")
        app.click(app.find("#root"))
        app.keys(["F5"], ["Control", "r"], ["Control", "Shift", "r"])
        app.wait_frame()
        self.assertEqual(app.execute("return window.__kept"), 42)


class SessionBus:
    """A D-Bus session bus of its own, optionally with a notification server."""

    DAEMON = "/usr/lib/notification-daemon/notification-daemon"

    def __init__(self, notifications):
        self.notifications = notifications

    def __enter__(self):
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
                              "--nosyslog"], capture_output=True, text=True, check=True).stdout.split()
        self.address, self.pid = out[0], int(out[1])
        self.daemon = None
        if self.notifications:
            env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
            self.daemon = subprocess.Popen([self.DAEMON], env=env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)

            def owned():
                r = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                    "--object-path", "/org/freedesktop/DBus", "--method",
                                    "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.Notifications"],
                                   env=env, capture_output=True, text=True)
                return "true" in r.stdout
            wait_until(owned, 10, what="the notification server")
        return self

    def __exit__(self, *exc):
        if self.daemon:
            self.daemon.terminate()
            self.daemon.wait(5)
        os.kill(self.pid, 15)


@unittest.skipUnless(os.path.exists(SessionBus.DAEMON), "notification-daemon is not installed")
class NotificationTest(unittest.TestCase):
    def test_desktop_notifications(self):
        for with_server in (True, False):
            with self.subTest(server=with_server), SessionBus(with_server) as bus, \
                    App(env={"DBUS_SESSION_BUS_ADDRESS": bus.address}) as app:
                app.wait_ready()
                ok, value = app.invoke("plugin:notification|notify",
                                       {"options": {"title": "Tazlo IDE", "body": "Backup finished"}})
                self.assertEqual(ok, with_server, value)
                if with_server:
                    self.assertIsInstance(value, int)
                    self.assertGreater(value, 0)
                else:
                    self.assertTrue(value.startswith("The desktop notification could not be shown: "), value)


class OpenerTest(unittest.TestCase):
    """The desktop opener (xdg-open) with a recording default application."""

    def test_addresses_go_to_the_desktop_opener(self):
        tmp = tempfile.mkdtemp(prefix="tazlo-opener-")
        record = os.path.join(tmp, "record")
        config = os.path.join(tmp, "config")
        os.makedirs(config)
        with open(os.path.join(tmp, "rec.sh"), "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> {record}\n')
        os.chmod(os.path.join(tmp, "rec.sh"), 0o755)
        schemes = ["https", "http", "mailto", "tel"]
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=recorder.desktop\n" for s in schemes)
                    + "inode/directory=recorder.desktop\n")
        with App(env={"XDG_CONFIG_HOME": config}) as app:
            apps = os.path.join(app.data, "applications")
            os.makedirs(apps)
            with open(os.path.join(apps, "recorder.desktop"), "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                        f"Exec={tmp}/rec.sh %u\nMimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes)
                        + "inode/directory;\n")
            app.wait_ready()
            cases = [
                ("https://www.postgresql.org/docs/?q=a&b=c", True),
                ("mailto:support@example.com", True),
                ("file:///etc/passwd", False),
                ("javascript:alert(1)", False),
            ]
            for url, ok in cases:
                with self.subTest(url=url):
                    got_ok, value = app.invoke("plugin:opener|open_url", {"url": url})
                    self.assertEqual(got_ok, ok, value)
            # Without a file manager on the bus, the file's folder is opened.
            shown = os.path.join(app.home, "report.sql")
            with open(shown, "w") as f:
                f.write("select 1;\n")
            self.assertEqual(app.invoke("plugin:opener|reveal_item_in_dir", {"paths": [shown]}), (True, None))
            self.assertEqual(app.invoke("plugin:opener|reveal_item_in_dir", {"paths": [shown + ".gone"]}),
                             (False, f"The file {shown}.gone does not exist."))
            # A web link the user follows in a page leaves the window as it is.
            app.execute("const a = document.createElement('a'); a.id = 'ext'; a.textContent = 'web';"
                        "a.href = 'https://example.com/linked'; document.body.appendChild(a);")
            app.click(app.find("#ext"))

            def lines():
                try:
                    with open(record) as f:
                        got = f.read().split()
                    return got if len(got) >= 4 else None
                except FileNotFoundError:
                    return None
            got = wait_until(lines, 10, what="the opener")
            self.assertEqual(sorted(got), sorted(["https://www.postgresql.org/docs/?q=a&b=c",
                                                  "mailto:support@example.com", "https://example.com/linked",
                                                  app.home]))
            self.assertTrue(app.url().startswith("tazlo://app/"))
        shutil.rmtree(tmp, ignore_errors=True)


class StorageTest(unittest.TestCase):
    def test_a_write_ended_midway_leaves_nothing_after_a_restart(self):
        first = App()
        first.start()
        first.wait_ready()
        target = os.path.join(first.home, "kept.txt")
        with open(target, "w") as f:
            f.write("mine")
        # A file size limit ends the program in the middle of the write
        # (SIGXFSZ), as a kill would: the working file stays behind.
        subprocess.run(["prlimit", f"--pid={first.program_pid()}", "--fsize=1048576"], check=True)
        # Started once this script has answered: the program ends under the write.
        first.execute("const path = arguments[0]; setTimeout(() => window.__tazlo.invoke('plugin:fs|write_text_file', "
                      "{path, data: 'x'.repeat(8 << 20)}).catch(() => {}), 200); return true;", target)
        wait_until(lambda: not first.running(), 30, what="the program's end")
        working = lambda: sorted(n for n in os.listdir(first.home) if n.startswith("kept.txt."))
        self.assertEqual(len(working()), 1, os.listdir(first.home))
        first.stop(keep=True)
        with App(folder=first.tmp) as second:
            second.wait_ready()
            self.assertEqual(working(), [])
        with open(target) as f:
            self.assertEqual(f.read(), "mine")
        shutil.rmtree(first.tmp, ignore_errors=True)

    def test_local_storage_survives_a_restart(self):
        first = App()
        first.start()
        first.wait_ready()
        first.execute("localStorage.setItem('tazlo.test', 'kept');")
        first.stop(keep=True)
        with App(folder=first.tmp) as second:
            second.wait_ready()
            self.assertEqual(second.execute("return localStorage.getItem('tazlo.test')"), "kept")
        shutil.rmtree(first.tmp, ignore_errors=True)


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
class DialogTest(unittest.TestCase):
    """Native dialogs, answered with the keyboard through xdotool."""

    def test_dialogs_answer_what_the_user_chose(self):
        with App() as app:
            app.wait_ready()
            picked = os.path.join(app.home, "report.sql")
            with open(picked, "w") as f:
                f.write("select 1;\n")
            cases = [
                # command, arguments, title of the dialog, key pressed, answer
                ("plugin:dialog|message", {"message": "Backup finished", "title": "Tazlo test 1"}, "Tazlo test 1",
                 "Return", True),
                ("plugin:dialog|message", {"message": "Backup failed", "title": "Tazlo test 2", "kind": "error"},
                 "Tazlo test 2", "Escape", False),
                ("plugin:dialog|open", {"options": {"title": "Tazlo test 3", "defaultPath": picked}}, "Tazlo test 3",
                 "Return", picked),
                ("plugin:dialog|open", {"options": {"title": "Tazlo test 4", "directory": True,
                                                    "defaultPath": app.home}}, "Tazlo test 4", "Escape", None),
                ("plugin:dialog|save", {"options": {"title": "Tazlo test 5",
                                                    "defaultPath": os.path.join(app.home, "new.sql"),
                                                    "filters": [{"name": "SQL", "extensions": ["sql"]}]}},
                 "Tazlo test 5", "Return", os.path.join(app.home, "new.sql")),
            ]
            for command, args, title, key, answer in cases:
                with self.subTest(title=title):
                    app.execute("window.__dialog = undefined; window.__tazlo.invoke(arguments[0], arguments[1])"
                                ".then(v => window.__dialog = {ok: true, v}, e => window.__dialog = {ok: false, v: e});",
                                command, args)

                    native_dialog.press(title, key)
                    got = wait_until(lambda: app.execute("return window.__dialog || null"), 10, what="the answer")
                    self.assertEqual(got, {"ok": True, "v": answer})


RECORD_EVENTS = ("window.__got = []; const t = window.__tazlo; const old = t.event;"
                 "t.event = (n, p, s) => { window.__got.push([n, p]); old.call(t, n, p, s); };")


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
class CloseRequestTest(unittest.TestCase):
    """While its page listens for the close request, the desktop's close of a
    window (and `close`) becomes the event; `destroy` always closes."""

    def test_close_goes_to_a_listening_page(self):
        cases = [
            # how the window is closed, what the page does first, whether the page is asked
            ("window manager", "listen", True),
            ("plugin:window|close", "listen", True),
            ("window manager", "nothing", False),
            ("plugin:window|close", "nothing", False),
            ("window manager", "listen, unlisten", False),
            ("window manager", "listen, reload", False),
        ]
        for how, before, asked in cases:
            with self.subTest(how=how, before=before), App() as app:
                app.wait_ready()
                if before.startswith("listen"):
                    ok, listener = app.invoke("plugin:event|listen", {"event": "tazlo://close-requested"})
                    self.assertTrue(ok, listener)
                if before.endswith("unlisten"):
                    self.assertEqual(app.invoke("plugin:event|unlisten", {"event": "tazlo://close-requested",
                                                                          "eventId": listener}), (True, None))
                if before.endswith("reload"):
                    app.cmd("POST", "/refresh", {})
                    app.wait_ready()
                app.execute(RECORD_EVENTS)
                if how == "window manager":
                    app.wm_close()
                else:
                    app.execute("setTimeout(() => window.__tazlo.invoke(arguments[0]), 20);", how)
                if not asked:
                    self.assertEqual(app.exit_status(), 0)
                    continue
                got = wait_until(lambda: app.execute("return window.__got"), what="the close request")
                self.assertEqual(got, [["tazlo://close-requested", None]])
                hold(0.5, "the program keeps running")
                self.assertTrue(app.running())
                self.assertEqual(app.invoke("plugin:window|is_visible"), (True, True))
                # The page's own end of its routine.
                app.execute("setTimeout(() => window.__tazlo.invoke('plugin:window|destroy'), 20);")
                self.assertEqual(app.exit_status(), 0)

    def test_listeners_are_per_window(self):
        with App() as app:
            app.wait_ready()
            self.assertEqual(app.invoke("plugin:webview|create_webview_window",
                                        {"label": "debugger", "options": {"url": "index.html?view=debugger",
                                                                          "title": "Tazlo close test"}}),
                             (True, None))
            # main listens; the debugger window does not and closes at once
            self.assertTrue(app.invoke("plugin:event|listen", {"event": "tazlo://close-requested"})[0])
            self.assertEqual(app.invoke("plugin:event|listen", {"event": "no spaces"}),
                             (False, "The event name no spaces is not valid."))
            send_delete_window(x_window("Tazlo close test", app.program_pid()))
            wait_until(lambda: app.invoke("plugin:window|get_all_windows") == (True, ["main"]),
                       what="the debugger window to close")
            self.assertTrue(app.running())


class DropTest(unittest.TestCase):
    def test_dropped_files_reach_the_page(self):
        app_home = None
        with App() as app:
            app.wait_ready()
            app_home = app.home
            app.execute(RECORD_EVENTS)
            cases = [
                # the dropped addresses, the paths the page receives (None: no event)
                (["file:///tmp/a%20b.sql", "file:///home/u/%C3%A9t%C3%A9.sql"], ["/tmp/a b.sql", "/home/u/été.sql"]),
                (["https://example.com/x.sql", "file:///tmp/only.sql"], ["/tmp/only.sql"]),
                (["https://example.com/x.sql", "not an address"], None),
            ]
            for uris, paths in cases:
                with self.subTest(uris=uris):
                    app.execute("window.__got = [];")
                    self.assertEqual(app.invoke("plugin:automation|drop_files", {"uris": uris}), (True, None))
                    app.wait_frame()
                    want = [] if paths is None else [["tazlo://drag-drop", {"type": "drop", "paths": paths}]]
                    self.assertEqual(app.execute("return window.__got"), want)
            # The view never shows a dropped (or any other local) file.
            dropped = os.path.join(app_home, "dropped.sql")
            with open(dropped, "w") as f:
                f.write("select 1;\n")
            app.cmd("POST", "/timeouts", {"pageLoad": 1500})
            try:
                app.navigate("file://" + dropped)
            except Exception:
                pass
            app.cmd("POST", "/timeouts", {"pageLoad": 300000})
            self.assertTrue(app.url().startswith("tazlo://app/"), app.url())
            self.assertEqual(app.invoke("plugin:app|version"), (True, "26.1.2"))


    @unittest.skipUnless(shutil.which("xdotool") and shutil.which("cc"), "xdotool or cc is not installed")
    def test_files_dragged_from_another_program(self):
        with App() as app:
            app.wait_ready()
            # the start screen's window, where its stage has put it
            wait_until(lambda: app.invoke("plugin:window|inner_size") == (True, {"width": 980, "height": 640}), 10,
                       what="the connection window")
            app.wait_window_settled()
            ok, pos = app.invoke("plugin:window|outer_position")
            self.assertTrue(ok, pos)
            app.execute(RECORD_EVENTS)
            source = os.path.join(app.tmp, "drag_source")
            cflags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0"], check=True, capture_output=True,
                                    text=True).stdout.split()
            subprocess.run(["cc", "-o", source, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "drag_source.c"), *cflags], check=True)
            dropped = os.path.join(app.home, "my report.sql")
            with open(dropped, "w") as f:
                f.write("select 1;\n")
            uri = "file://" + dropped.replace(" ", "%20")
            drag = subprocess.Popen([source, "1800", "0", uri], stdout=subprocess.PIPE, text=True)
            self.addCleanup(drag.stdout.close)
            self.addCleanup(lambda: drag.poll() is None and drag.kill())
            self.assertEqual(drag.stdout.readline().strip(), "ready")
            target = (pos["x"] + 490, pos["y"] + 320)

            def xdo(*args):
                subprocess.run(["xdotool", *map(str, args)], check=True)
            xdo("mousemove", "--sync", 1850, 50)
            xdo("mousedown", 1)
            for n in range(1, 11):
                x = 1850 + (target[0] - 1850) * n // 10
                y = 50 + (target[1] - 50) * n // 10
                xdo("mousemove", "--sync", x, y)
            said, nudges = [], [1]
            threading.Thread(target=lambda: said.extend(drag.stdout), daemon=True).start()

            def taken():
                if "accepted\n" in said:
                    return True
                # a hand never holds quite still: the next motion carries the drag's position again
                nudges[0] = -nudges[0]
                xdo("mousemove_relative", "--sync", "--", nudges[0], 0)
                return False
            wait_until(taken, 10, interval=0.1, what="the window to take the drag")
            xdo("mouseup", 1)
            got = wait_until(lambda: app.execute("return window.__got.filter(e => e[0] === 'tazlo://drag-drop')"),
                             10, what="the drop")
            self.assertEqual(got, [["tazlo://drag-drop", {"type": "drop", "paths": [dropped]}]])
            self.assertTrue(app.url().startswith("tazlo://app/"), app.url())
            drag.wait(10)


class FolderTest(unittest.TestCase):
    def test_folders_by_kind_and_the_default_document_folders(self):
        cases = [
            # the user-dirs line (None: no user-dirs file), the documents folder below the home folder
            ('XDG_DOCUMENTS_DIR="$HOME/Meine Dokumente"', "Meine Dokumente"),
            (None, "Documents"),
        ]
        for line, docs in cases:
            with self.subTest(line=line):
                app = App()
                cache = os.path.join(app.tmp, "cache")
                app.extra_env["XDG_CACHE_HOME"] = cache
                if line:
                    os.makedirs(os.path.join(app.home, ".config"))
                    with open(os.path.join(app.home, ".config", "user-dirs.dirs"), "w") as f:
                        f.write("# written by the test\n" + line + "\n")
                app.start()
                self.addCleanup(app.stop)
                app.wait_ready()
                kinds = [
                    ("Document", os.path.join(app.home, docs)),
                    ("Home", app.home),
                    ("Data", app.data),
                    ("AppData", app.appdata),
                    ("Config", os.path.join(app.home, ".config")),
                    ("Cache", cache),
                    ("AppCache", os.path.join(cache, "com.halvane.tazlocommunity")),
                    ("Temp", "/tmp"),
                ]
                for kind, path in kinds:
                    self.assertEqual(app.invoke("plugin:path|resolve_directory", {"directory": kind}), (True, path),
                                     kind)
                self.assertEqual(app.invoke("plugin:path|resolve_directory", {"directory": "Nowhere"}),
                                 (False, "The folder kind Nowhere is not known."))
                # At the first start the interface makes its folders there.
                root = os.path.join(app.home, docs, "Tazlo IDE for PostgreSQL")
                for name in ["SQL", "Templates", "Reports", "Dashboards"]:
                    wait_until(lambda: os.path.isdir(os.path.join(root, name)), 10, what=f"the folder {name}")


class PageProcessTest(unittest.TestCase):
    def test_a_killed_page_process_is_logged_and_its_page_loaded_again(self):
        # the kernel's out-of-memory killer on a busy machine, or a crash of the page process
        with App() as app:
            app.wait_ready()
            app.wait_window_settled()
            ok, title = app.invoke("plugin:window|title")
            self.assertTrue(ok, title)
            window = x_window(title, app.program_pid())
            killed = web_processes(app.program_pid())
            self.assertTrue(killed)
            for pid in killed:
                os.kill(pid, signal.SIGKILL)
            log = os.path.join(app.data, "tazlo-community", "tazlo.log")

            def logged():
                try:
                    with open(log, errors="replace") as f:
                        return [line for line in f if "page process" in line]
                except FileNotFoundError:
                    return None
            lines = wait_until(logged, 15, what="the page process's end in the program's log")
            self.assertIn("ERROR The page process of the window main crashed or was killed; the page is loaded again.", lines[0])
            wait_until(lambda: set(web_processes(app.program_pid())) - set(killed), 15, what="a new page process")
            # the driver's session ended with the page: the window is judged by its pixels (a blank view is one colour)
            shot = os.path.join(OUTPUT, "shell-page-loaded-again.png")

            def drawn():
                # the window may be between two frames of its page: asked again
                if subprocess.run(["import", "-window", str(window), shot], capture_output=True).returncode != 0:
                    return False
                colours = subprocess.run(["identify", "-format", "%k", shot], check=True, capture_output=True, text=True)
                return int(colours.stdout) > 50
            wait_until(drawn, 30, interval=0.5, what="the interface drawn again")
            self.assertTrue(app.running())


class ExitTest(unittest.TestCase):
    def test_exit_statuses(self):
        cases = [
            # how the program is ended, its exit status
            ("plugin:window|close", {"label": "main"}, 0),
            ("plugin:window|destroy", {}, 0),
            ("plugin:process|exit", {"code": 3}, 3),
        ]
        for command, args, status in cases:
            with self.subTest(command=command), App() as app:
                app.wait_ready()
                # The debugger window stays open: only the end of "main" ends the program.
                app.invoke("plugin:webview|create_webview_window", {"label": "debugger", "options": {}})
                try:
                    app.execute("setTimeout(() => window.__tazlo.invoke(arguments[0], arguments[1]), 20);", command, args)
                except (WebDriverError, OSError):
                    pass  # on a busy machine the end can come before the driver's answer: the status tells
                self.assertEqual(app.exit_status(), status)
                crash = os.path.join(app.data, "tazlo-community", "crash.log")
                self.assertFalse(os.path.exists(crash) and os.path.getsize(crash) > 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
