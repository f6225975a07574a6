"""A small W3C WebDriver client and a harness that drives the real
tazlo-community executable through WebKitWebDriver under Xvfb.

    with App() as app:
        app.wait_ready()
        app.invoke("diagnostics_report")
        app.screenshot("main.png")
"""
import base64
import ctypes
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUTPUT = os.path.join(ROOT, "test-output")
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# Key codes of the W3C actions API.
KEYS = {"F1": "\ue031", "F2": "\ue032", "F5": "\ue035", "F8": "\ue038", "F9": "\ue039", "F10": "\ue03a", "F11": "\ue03b",
        "Control": "\ue009", "Shift": "\ue008", "Alt": "\ue00a",
        "Enter": "\ue007", "Escape": "\ue00c", "Tab": "\ue004", "Backspace": "\ue003", "Delete": "\ue017",
        "Space": "\ue00d", "Home": "\ue011", "End": "\ue010",
        "ArrowLeft": "\ue012", "ArrowUp": "\ue013", "ArrowRight": "\ue014", "ArrowDown": "\ue015"}

# What the display's (US) keyboard types with Shift held.
SHIFTED = "ABCDEFGHIJKLMNOPQRSTUVWXYZ~!@#$%^&*()_+{}|:\"<>?"


class WebDriverError(Exception):
    pass


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def slowdown():
    """How much longer than on an idle machine a wait may take: the factor
    scripts/test sets once for the whole run (TAZLO_TEST_SLOWDOWN), 1 when a
    suite runs by hand without it."""
    try:
        return max(1.0, float(os.environ.get("TAZLO_TEST_SLOWDOWN") or 1))
    except ValueError:
        return 1.0


def hold(seconds, why):
    """Lets time pass for a check that something does NOT happen (a request
    not sent, a program that keeps running): no condition can end such a
    period early. Longer on a busy machine, where the wrong event would come
    later too. Never a way to wait for something to happen: use wait_until."""
    assert why
    time.sleep(seconds * slowdown())


# The programs running now, for a screenshot when a wait runs out.
_LIVE = []


def _keep_screenshots():
    paths = []
    for app in list(_LIVE):
        try:
            # no wait for a frame: the page may be the thing that hangs
            png = base64.b64decode(app.cmd("GET", "/screenshot", timeout=10))
            folder = os.path.join(OUTPUT, "timeouts")
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, f"{os.getpid()}-{time.monotonic_ns()}.png")
            with open(path, "wb") as f:
                f.write(png)
            paths.append(path)
        except Exception:
            pass
    return paths


def until_done(action, passing, timeout=10.0, what="the action"):
    """Runs `action` until it goes through: a WebDriverError whose text holds
    `passing` (an element not laid out yet, or drawn again) is a try again."""
    def tried():
        try:
            action()
            return True
        except WebDriverError as e:
            if passing not in str(e):
                raise
            return False
    wait_until(tried, timeout, what=what)


def wait_until(check, timeout=10.0, interval=0.05, what="condition"):
    """Polls `check` until it answers something true, for `timeout` seconds
    times the slowdown factor. A wait that runs out says what it saw last and
    keeps a screenshot of every running program."""
    end = time.monotonic() + timeout * slowdown()
    last = None
    while time.monotonic() < end:
        try:
            last = check()
            if last:
                return last
        except WebDriverError as e:
            last = e
        time.sleep(interval)
    shots = _keep_screenshots()
    raise TimeoutError(f"timed out waiting for {what} (last: {last!r})" + (f"; screenshots: {', '.join(shots)}" if shots else ""))


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(window_id):
    """Asks an X window to close the way a window manager does (its close
    button, Alt+F4): a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("the display cannot be opened")
    try:
        ev = _XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window_id
        ev.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        x.XSendEvent(display, window_id, 0, 0, ctypes.byref(ev))
        x.XFlush(display)
    finally:
        x.XCloseDisplay(display)


def x_window(title, pid=None):
    """The one shown X window with this title (xdotool), of the process `pid`
    when given: a program of another test on the display may show the same title."""
    def find():
        owner = ["--all", "--pid", str(pid)] if pid else []  # --all: both conditions, not either
        r = subprocess.run(["xdotool", "search", "--onlyvisible", *owner, "--name", f"^{re.escape(title)}$"],
                           capture_output=True, text=True)
        ids = r.stdout.split()
        return ids if ids else None
    ids = wait_until(find, 10, what=f"the window {title}")
    if len(ids) != 1:
        raise RuntimeError(f"{len(ids)} windows are titled {title}")
    return int(ids[0])


def web_processes(parent):
    """The page processes (WebKitWebProcess) a program started."""
    found = []
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{p}/cmdline", "rb") as f:
                cmd = f.read()
        except OSError:
            continue
        if int(fields[1]) == parent and b"WebKitWebProcess" in cmd:
            found.append(int(p))
    return found


class Client:
    def __init__(self, base):
        self.base = base

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout * slowdown()) as r:
                payload = json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            payload = json.loads(e.read() or b"{}")
            v = payload.get("value", {})
            raise WebDriverError(f"{method} {path}: {v.get('error')}: {v.get('message')}") from None
        return payload.get("value")


class App:
    """The real executable in its web view, driven over WebDriver.

    Each App has its own HOME and XDG_DATA_HOME in a temp folder (`home`),
    its own WebKitWebDriver, and records the program's exit status."""

    def __init__(self, args=("--automation",), binary=None, env=None, folder=None):
        """`folder`: the temp folder of an earlier App, to start again on its
        files (that App must have stopped with KEEP_E2E or keep=True)."""
        self.extra_env = dict(env or {})
        self.keep = folder is not None
        build = os.environ.get("TAZLO_BUILD", os.path.join(ROOT, "build"))
        self.binary = binary or os.path.join(build, "tazlo-community")
        self.args = list(args)
        self.tmp = folder or tempfile.mkdtemp(prefix="tazlo-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.data = os.path.join(self.home, ".local", "share")
        os.makedirs(self.data, exist_ok=True)
        self.appdata = os.path.join(self.data, "com.halvane.tazlocommunity")
        self.settings_dir = os.path.join(self.appdata, "tazlo", "config")
        self.crash_log = os.path.join(self.data, "tazlo-community", "crash.log")
        self.status_file = os.path.join(self.tmp, "status")
        self.pid_file = os.path.join(self.tmp, "pid")
        for f in (self.status_file, self.pid_file):
            if os.path.exists(f):
                os.remove(f)
        self.driver = None
        self.session = None
        self.client = None

    # -- life cycle ---------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        if not os.environ.get("DISPLAY"):
            raise RuntimeError("no DISPLAY: run under scripts/with-fixtures")
        self.crash_seen = os.path.getsize(self.crash_log) if os.path.exists(self.crash_log) else 0
        port = free_port()
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=self.data,
                   TAZLO_E2E_BINARY=self.binary, TAZLO_E2E_STATUS=self.status_file, TAZLO_E2E_PID=self.pid_file)
        env.update(self.extra_env)
        self.driver_log = open(os.path.join(self.tmp, "driver.log"), "w")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"],
                                       env=env, stdout=self.driver_log, stderr=subprocess.STDOUT)
        self.client = Client(f"http://127.0.0.1:{port}")

        def up():
            try:
                self.client.request("GET", "/status", timeout=2)
                return True
            except (OSError, WebDriverError):
                return False
        wait_until(up, 10, what="WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": os.path.join(HERE, "launch-app.sh"), "args": self.args}}}}
        try:
            value = self._new_session(caps)
        except Exception:
            # a program that never answered must not stay on the display for the next test
            self.stop(keep=True)
            raise
        self.session = value["sessionId"]
        self.main_handle = self.window_handle()
        _LIVE.append(self)

    def _new_session(self, caps):
        """Starts the WebDriver session. A program that ends before the
        session begins (the driver would wait for it the whole request) fails
        the start at once, with its exit status and crash entry."""
        import threading
        answer = {}

        def ask():
            try:
                answer["value"] = self.client.request("POST", "/session", caps)
            except Exception as e:
                answer["error"] = e
        asking = threading.Thread(target=ask, daemon=True)
        asking.start()
        while asking.is_alive():
            asking.join(0.2)
            if asking.is_alive() and not self.running():
                with open(self.status_file) as f:
                    status = f.read().strip()
                try:
                    with open(self.crash_log, errors="replace") as f:
                        f.seek(self.crash_seen)
                        crash = f.read().strip()
                except OSError:
                    crash = ""
                raise RuntimeError(f"the program ended (status {status}) before its WebDriver session began"
                                   + (f": {crash}" if crash else ""))
        if "error" in answer:
            raise answer["error"]
        return answer["value"]

    def stop(self, keep=False, session_files=False):
        """Ends the program. Deleting the WebDriver session closes it from
        outside, which the program reads as a crash at its next start; unless
        `session_files` is asked (tests of crash recovery), the session marker
        and the recovery data are removed so that a later start on the folder
        begins as after a normal exit with nothing to restore."""
        if self in _LIVE:
            _LIVE.remove(self)
        if self.session:
            try:
                self.client.request("DELETE", f"/session/{self.session}", timeout=15)
            except (OSError, WebDriverError):
                pass
            self.session = None
        if self.driver:
            self.driver.terminate()
            try:
                self.driver.wait(5)
            except subprocess.TimeoutExpired:
                self.driver.kill()
            self.driver = None
            self.driver_log.close()
        # The program and its web processes may still write its files while they end.
        try:
            self.exit_status(10)
        except TimeoutError:
            # Still running (a session the driver could not close, a driver
            # that gave up on it): ended here, so that it cannot stand in for
            # the program of a later test on the display.
            self.end_program()
        self.keep_crash_entry()
        if not session_files:
            for name in ("session-marker", "recovery.json"):
                try:
                    os.remove(os.path.join(self.settings_dir, name))
                except OSError:
                    pass
        if not (keep or self.keep or os.environ.get("KEEP_E2E")):
            for _ in range(20):
                shutil.rmtree(self.tmp, ignore_errors=True)
                time.sleep(0.05)
                if not os.path.exists(self.tmp):
                    break

    def keep_crash_entry(self):
        """A crash entry the program wrote while this App ran is copied to the
        test output and named on stderr: a crash must not pass unseen because
        the test went on."""
        try:
            with open(self.crash_log, "rb") as f:
                f.seek(getattr(self, "crash_seen", 0))
                entry = f.read()
        except OSError:
            return None
        if not entry.strip():
            return None
        self.crash_seen += len(entry)
        folder = os.path.join(OUTPUT, "crashes")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"{os.environ.get('TAZLO_GROUP', 'e2e')}-{os.getpid()}-{time.monotonic_ns()}.log")
        with open(path, "wb") as f:
            f.write(entry)
        import sys
        sys.stderr.write(f"\nthe program wrote a crash entry (kept in {path}):\n{entry.decode(errors='replace')}\n")
        return path

    def exit_status(self, timeout=10):
        def read():
            try:
                with open(self.status_file) as f:
                    text = f.read().strip()
                return text if text else None
            except FileNotFoundError:
                return None
        return int(wait_until(read, timeout, what="the program's exit"))

    def running(self):
        return not os.path.exists(self.status_file)

    def program_pid(self):
        """The process id of the program (not of its launch script), or None."""
        try:
            with open(self.pid_file) as f:
                return int(f.read().strip() or 0) or None
        except (OSError, ValueError):
            return None

    def end_program(self):
        """Ends the program this App started, if it still runs: TERM, then KILL."""
        pid = self.program_pid()
        if not pid:
            return
        for sig, grace in ((15, 5.0), (9, 2.0)):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                return
            end = time.monotonic() + grace
            while time.monotonic() < end:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    return
                time.sleep(0.05)

    def wm_close(self):
        """Closes the current window as the window manager would."""
        ok, title = self.invoke("plugin:window|title")
        if not ok:
            raise RuntimeError(title)
        send_delete_window(x_window(title, self.program_pid()))

    # -- WebDriver commands -------------------------------------------------
    def cmd(self, method, path, body=None, timeout=60):
        try:
            return self.client.request(method, f"/session/{self.session}{path}", body, timeout)
        except WebDriverError as e:
            if "invalid session id" not in str(e):
                # the session may outlive a crashed page process that the
                # program loaded again: its elements are gone with it
                if "stale element reference" in str(e) or "unknown error" in str(e):
                    reload = self.page_reloaded()
                    if reload:
                        raise WebDriverError(f"{e}; the page was loaded again: {reload}") from None
                raise
            # asked once: a wait may poll a session that has ended many times
            if not getattr(self, "gone", None):
                self.gone = self.why_gone()
            raise WebDriverError(f"{e}; {self.gone}") from None

    def page_reloaded(self):
        """The program's last log line about a page process that ended, if any."""
        try:
            with open(os.path.join(self.data, "tazlo-community", "tazlo.log"), errors="replace") as f:
                lines = [line.strip() for line in f if "page process" in line and "crashed or was killed" in line]
        except OSError:
            return None
        return lines[-1] if lines else None

    def why_gone(self):
        """What ended the session: the program's exit, or its page process
        (the program's log names the reason; the kernel's log names the
        out-of-memory killer's victims)."""
        if not self.running():
            with open(self.status_file) as f:
                said = [f"the program ended with status {f.read().strip()}"]
        else:
            said = ["the program still runs"]
        try:
            with open(os.path.join(self.data, "tazlo-community", "tazlo.log"), errors="replace") as f:
                said += [line.strip() for line in f if "page process" in line][-2:]
        except OSError:
            pass
        kernel = subprocess.run(["dmesg"], capture_output=True, text=True).stdout.splitlines()
        said += [line for line in kernel if "Killed process" in line and re.search(r"\((WebKit|tazlo)", line)][-2:]
        return "; ".join(said)

    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=30):
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)}, timeout + 5)

    def invoke(self, command, args=None):
        """Calls a command through the page's bridge; answers (ok, value)."""
        r = self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__tazlo.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: true, value: v}), e => done({ok: false, value: e}));",
            command, args or {})
        return r["ok"], r["value"]

    def url(self):
        return self.cmd("GET", "/url")

    def navigate(self, url):
        return self.cmd("POST", "/url", {"url": url})

    def _lookup(self, path, css):
        # A lookup that meets a node the page is re-rendering just then fails
        # as "stale": look again.
        for attempt in range(10):
            try:
                return self.cmd("POST", path, {"using": "css selector", "value": css})
            except WebDriverError as e:
                if "stale element" not in str(e) or attempt == 9:
                    raise
                time.sleep(0.05)

    def find(self, css):
        return self._lookup("/element", css)[ELEMENT]

    def find_all(self, css):
        return [e[ELEMENT] for e in self._lookup("/elements", css)]

    def text(self, element):
        return self.cmd("GET", f"/element/{element}/text")

    def click(self, element):
        """Clicks an element. One the driver finds not interactable yet, or
        under something else (a dialog still coming in, a notice going, on a
        busy machine), took no click, so it is tried again for a while; any
        other failure stands at once."""
        end = time.monotonic() + 10 * slowdown()
        while True:
            try:
                return self.cmd("POST", f"/element/{element}/click", {})
            except WebDriverError as e:
                if "element not interactable" not in str(e) and "element click intercepted" not in str(e):
                    raise
                if time.monotonic() > end:
                    seen = self.execute(
                        "const r = arguments[0].getBoundingClientRect(), s = getComputedStyle(arguments[0]);"
                        "const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
                        "return `box ${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)},"
                        " display ${s.display}, visibility ${s.visibility}, at its centre: ${at ? at.outerHTML.slice(0, 160) : 'nothing'}`;",
                        {ELEMENT: element})
                    shots = _keep_screenshots()
                    raise WebDriverError(f"{e}; {seen}" + (f"; screenshots: {', '.join(shots)}" if shots else "")) from None
            time.sleep(0.1)

    def type(self, element, text):
        """Types text into an element. Characters typed with Shift on the
        display's keyboard go as key actions with Shift held: once any
        right-button press has gone through the driver, its own typing drops
        Shift (an "_" arrives as "-", an "A" as "a")."""
        for run in re.findall(f"[{re.escape(SHIFTED)}]+|[^{re.escape(SHIFTED)}]+", text):
            if run[0] not in SHIFTED:
                self.cmd("POST", f"/element/{element}/value", {"text": run})
                continue
            self.execute("if (document.activeElement !== arguments[0]) arguments[0].focus();", {ELEMENT: element})
            actions = [{"type": "keyDown", "value": KEYS["Shift"]}]
            for c in run:
                actions += [{"type": "keyDown", "value": c}, {"type": "keyUp", "value": c}]
            actions.append({"type": "keyUp", "value": KEYS["Shift"]})
            self.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
            self.cmd("DELETE", "/actions")

    def clear(self, element):
        """Empties a text field as a person does: focus it, select all, Backspace.
        (WebDriver's own element clear empties it on screen without the input
        events the page listens to.)"""
        self.execute("arguments[0].focus();", {ELEMENT: element})
        self.keys(["Control", "a"], ["Backspace"])

    def fill(self, element, text):
        """Replaces a text field's value by typing, and waits until the field
        holds it. Typed once: a field that does not come to hold the text
        fails, saying whether the page replaced the field, took its focus, or
        got other keys than were typed."""
        self.clear(element)
        if text:
            self.type(element, text)
        try:
            wait_until(lambda: self.execute("return arguments[0].value", {ELEMENT: element}) == text,
                       5, what=f"the field to hold {text!r}")
        except TimeoutError as e:
            raise TimeoutError(f"{e}; {self.field_state(element)}") from None

    def field_state(self, element):
        """What became of a field typed into: replaced, left without the focus,
        or holding other text."""
        try:
            s = self.execute("const e = arguments[0]; const a = document.activeElement;"
                             "return {connected: e.isConnected, value: e.value, focused: a === e,"
                             " active: a ? a.outerHTML.slice(0, 160) : null};", {ELEMENT: element})
        except WebDriverError as e:
            return f"the field is gone ({e})"
        if not s["connected"]:
            return "the page drew the field again while it was typed into"
        if not s["focused"]:
            return f"the focus went to {s['active']} while typing; the field holds {s['value']!r}"
        return f"the field kept its element and the focus but holds {s['value']!r}"

    def rect(self, element):
        """The element's box in the viewport (x, y, width, height)."""
        return self.execute("const r = arguments[0].getBoundingClientRect();"
                            "return {x: r.x, y: r.y, width: r.width, height: r.height};", {ELEMENT: element})

    def double_click(self, element):
        """A real double click in the middle of the element (scrolled into view)."""
        self.execute("arguments[0].scrollIntoView({block: 'nearest', inline: 'nearest'});", {ELEMENT: element})
        r = self.rect(element)
        x, y = int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2)
        down_up = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                                   "actions": [{"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y}] + down_up + down_up}]})
        self.cmd("DELETE", "/actions")

    def pointer_click(self, element, dx=None, dy=None, button=0):
        """A real mouse press and release at a point of the element's box (its
        centre unless dx, dy from its top left): what lies on top there gets
        the click, as for a person. The element is scrolled into view first."""
        self.execute("arguments[0].scrollIntoView({block: 'nearest', inline: 'nearest'});", {ELEMENT: element})
        # the centre of the part a person sees: a box taller than what clips it
        # (an editor's lines below its last line) is clicked where it shows
        seen_script = (
            "const r = arguments[0].getBoundingClientRect();"
            "let b = [r.left, r.top, r.right, r.bottom];"
            "for (let p = arguments[0].parentElement; p; p = p.parentElement) {"
            "  const s = getComputedStyle(p);"
            "  if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;"
            "  const q = p.getBoundingClientRect();"
            "  b = [Math.max(b[0], q.left), Math.max(b[1], q.top), Math.min(b[2], q.right), Math.min(b[3], q.bottom)];"
            "}"
            "b = [Math.max(b[0], 0), Math.max(b[1], 0), Math.min(b[2], innerWidth), Math.min(b[3], innerHeight)];"
            "return b[2] > b[0] && b[3] > b[1] ? b : null;")
        seen = self.execute(seen_script, {ELEMENT: element})
        r = self.rect(element)
        if not seen and dx is None and dy is None:
            width, height = self.execute("return [innerWidth, innerHeight]")
            x, y = r["x"] + r["width"] / 2, r["y"] + r["height"] / 2
            if not (0 <= x < width and 0 <= y < height):
                # still moving into view (a diagram's fit, a panel sliding in): the driver refuses a point outside it
                seen = wait_until(lambda: self.execute(seen_script, {ELEMENT: element}), 10, what="the element in view")
        if dx is None:
            x = int((seen[0] + seen[2]) / 2) if seen else int(r["x"] + r["width"] / 2)
        else:
            x = int(r["x"] + dx)
        if dy is None:
            y = int((seen[1] + seen[3]) / 2) if seen else int(r["y"] + r["height"] / 2)
        else:
            y = int(r["y"] + dy)
        self.pointer_click_at(x, y, button)

    def pointer_move_to(self, x, y):
        """A real pointer move to a point of the viewport, no press."""
        self.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y}]}]})
        self.cmd("DELETE", "/actions")

    def pointer_drag(self, x0, y0, x1, y1, steps=8):
        """A real press at (x0, y0), moved in `steps` even steps to (x1, y1), released there."""
        moves = [{"type": "pointerMove", "duration": 30, "origin": "viewport", "x": x0 + (x1 - x0) * i // steps, "y": y0 + (y1 - y0) * i // steps}
                 for i in range(1, steps + 1)]
        self.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x0, "y": y0},
            {"type": "pointerDown", "button": 0}, *moves, {"type": "pointerUp", "button": 0}]}]})
        self.cmd("DELETE", "/actions")

    def pointer_click_at(self, x, y, button=0):
        """A real mouse press and release at a point of the viewport."""
        self.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse",
                                                   "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y},
            {"type": "pointerDown", "button": button},
            {"type": "pointerUp", "button": button}]}]})
        self.cmd("DELETE", "/actions")

    def press_until(self, find, happened, what, tries=3, timeout=10):
        """A real click on what `find` gives, again (at most `tries` times)
        while `happened` stays false: a window just laid out on a busy
        machine may not take the first press. Only for presses whose effect
        `happened` sees at once (a dialog, a job's state), so that a slow
        first press is never doubled."""
        for attempt in range(tries):
            self.pointer_click(find())
            try:
                return wait_until(happened, timeout, what=what)
            except TimeoutError:
                if attempt == tries - 1:
                    raise

    def ribbon_entry(self, command, caption):
        """Clicks a ribbon entry of the shown ribbon tab, through "More
        commands" when it does not fit."""
        def visible():
            return self.execute(
                "const b = document.querySelector(`[data-entry='${arguments[0]}'] > button`);"
                "if (!b) return false;"
                "const r = b.getBoundingClientRect(), row = b.closest('.tazlo-ribbon-buttons').getBoundingClientRect();"
                "return getComputedStyle(b).visibility !== 'hidden' && r.right <= row.right + 0.5"
                " && r.bottom <= row.bottom + 0.5;", command)
        if visible():
            self.click(self.find(f"[data-entry='{command}'] > button"))
            return
        self.click(self.wait_for(".tazlo-ribbon-more"))
        # the list follows what fits in the ribbon: once it keeps still, a
        # click at an entry's place lands on that entry
        places = ("return [...document.querySelectorAll('.tazlo-ribbon-dropdown [role=menuitem]')]"
                  ".map(i => i.textContent + '@' + Math.round(i.getBoundingClientRect().top)).join('|') || null")
        wait_until(lambda: self.execute(places), 10, what="the list of more commands")
        self.wait_steady(places, what="the list of more commands to keep still")
        def pick():
            # the list may be drawn again between finding an entry and pressing it
            try:
                items = [i for i in self.find_all(".tazlo-ribbon-dropdown [role=menuitem]")
                         if self.text(i).strip().startswith(caption)]
                if items:
                    self.click(items[0])
                return bool(items)
            except WebDriverError as e:
                if "stale element" not in str(e):
                    raise
                return False
        wait_until(pick, 5, what=caption)

    def dismiss_notices(self):
        """Closes every notice with its own close button: the notices' band
        takes room from the window above it, which grows again when a notice
        goes by itself."""
        def none_left():
            buttons = self.find_all(".tazlo-notices .tazlo-notice-close")
            if not buttons:
                return True
            try:
                self.pointer_click(buttons[0])
            except WebDriverError as e:
                # the notice went by itself meanwhile: look again
                if "stale element" not in str(e):
                    raise
            return False
        wait_until(none_left, 20, what="the notices closed")

    def element_at(self, x, y):
        """A short description of the topmost element at a viewport point."""
        return self.execute("const e = document.elementFromPoint(arguments[0], arguments[1]);"
                            "return e ? e.outerHTML.slice(0, 200) : null;", x, y)

    def focused(self):
        """A short description of the element that has the keyboard focus."""
        return self.execute("const e = document.activeElement;"
                            "return e ? e.outerHTML.slice(0, 200) : null;")

    def keys(self, *chords):
        """Presses key chords, e.g. keys(["F5"], ["Control", "r"])."""
        actions = []
        for chord in chords:
            codes = [KEYS.get(k, k) for k in chord]
            actions += [{"type": "keyDown", "value": c} for c in codes]
            actions += [{"type": "keyUp", "value": c} for c in reversed(codes)]
        self.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.cmd("DELETE", "/actions")

    def window_handle(self):
        return self.cmd("GET", "/window")

    def window_handles(self):
        return self.cmd("GET", "/window/handles")

    def switch_to(self, handle):
        return self.cmd("POST", "/window", {"handle": handle})

    def exists(self, css):
        return bool(self.find_all(css))

    def wait_for(self, css, timeout=15):
        """The first element the selector finds, once there is one."""
        return wait_until(lambda: self.find_all(css), timeout, what=css)[0]

    def press(self, css, timeout=15):
        """A real click on the element the selector finds."""
        el = self.wait_for(css, timeout)
        self.pointer_click(el)
        return el

    def status(self):
        """The status bar's text (None before the main window is drawn)."""
        return self.execute("const s = document.querySelector('[data-testid=status-text]'); return s ? s.textContent : null;")

    def wait_text(self, css, accept=lambda t: bool(t), timeout=15):
        def check():
            els = self.find_all(css)
            if not els:
                return None
            t = self.text(els[0])
            return t if accept(t) else None
        return wait_until(check, timeout, what=f"text of {css}")

    def wait_ready(self, timeout=20):
        """Waits until the interface has drawn its first screen and shown the window."""
        wait_until(lambda: self.execute(
            "const r = document.getElementById('root');"
            "return !!(window.__tazlo && r && r.childElementCount > 0);"), timeout, what="the interface")
        wait_until(lambda: self.invoke("plugin:window|is_visible") == (True, True), timeout,
                   what="the main window to be shown")

    def connect_saved(self, profile_css="[data-connection-id]", timeout=30):
        """Connects with a saved profile of the connection window, as a user
        does. Clicks on a window still being placed can miss: it waits for the
        window to settle, and clicks once more when nothing came of it."""
        self.wait_window_settled()
        for attempt in range(2):
            self.click(wait_until(lambda: self.find_all(profile_css), timeout, what="the profile")[0])
            self.click(self.find("[data-action='connect']"))
            try:
                wait_until(lambda: self.find_all("[data-stage=app]"), timeout if attempt else 20, what="the main window")
                return
            except TimeoutError:
                if attempt or not self.find_all("[data-action='connect']:not([disabled])"):
                    raise

    def wait_window_settled(self, timeout=15):
        """Waits until the current window keeps its size and place over a few
        polls (a stage's window commands run one after the other)."""
        def place():
            return (self.invoke("plugin:window|inner_size"), self.invoke("plugin:window|outer_position"))
        seen = []

        def steady():
            seen.append(place())
            return len(seen) >= 4 and all(p == seen[-1] for p in seen[-4:])
        wait_until(steady, timeout, interval=0.1, what="the window to keep its size and place")

    def wait_steady(self, script, *args, timeout=10, what="the page to keep still"):
        """Waits until a script's answer (a box, a transform) stays the same
        over a few polls: an animation or a layout has come to rest."""
        seen = []

        def steady():
            seen.append(self.execute(script, *args))
            return len(seen) >= 4 and all(v == seen[-1] for v in seen[-4:])
        wait_until(steady, timeout, interval=0.1, what=what)

    def wait_frame(self):
        """Waits for the page to paint its current state."""
        self.execute_async("const done = arguments[0];"
                           "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")

    def screenshot(self, name):
        os.makedirs(OUTPUT, exist_ok=True)
        self.wait_frame()
        # The screenshot is taken at the view's next paint; a page that draws
        # nothing (idle, painted without composited layers) would never give
        # one: a dot in the corner changes until the shot is taken.
        # (the driver now and then cannot read a script's answer on a busy machine: asked again)
        until_done(lambda: self.execute(
            "if (!window.__shotNudge) { const d = document.createElement('div');"
            " d.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';"
            " document.documentElement.appendChild(d); let on = false;"
            " window.__shotNudge = setInterval(() => { on = !on; d.style.background = on ? 'rgba(0,0,0,0.02)' : 'transparent'; }, 50);"
            " window.__shotNudgeDot = d; }"), "Could not parse script result", 10, what="the screenshot's paint")
        try:
            png = base64.b64decode(self.cmd("GET", "/screenshot"))
        finally:
            self.execute("clearInterval(window.__shotNudge); if (window.__shotNudgeDot) window.__shotNudgeDot.remove();"
                         " window.__shotNudge = window.__shotNudgeDot = null;")
        path = os.path.join(OUTPUT, name)
        with open(path, "wb") as f:
            f.write(png)
        return path
