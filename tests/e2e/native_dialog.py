"""Answers the desktop's own (GTK) dialogs through X input, as a person does.

Keys go to a dialog only once it is shown and holds the input focus; X keeps
their order, so a field the first key opens (Ctrl+L) receives the typed path.
"""
import subprocess

from webdriver import wait_until


def _xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, check=check)


def shown_window(title):
    """The newest shown window of that exact title (an earlier dialog of the
    same title may still exist, unmapped, and would take the keys)."""
    ids = _xdotool("search", "--onlyvisible", "--name", f"^{title}$", check=False).stdout.split()
    return ids[-1] if ids else None


def focus(title, timeout=20):
    """Waits for the dialog to be shown and gives it the input focus."""
    wid = wait_until(lambda: shown_window(title), timeout, what=f"the dialog {title}")

    def focused():
        _xdotool("windowfocus", "--sync", wid, check=False)
        return _xdotool("getwindowfocus", check=False).stdout.strip() == wid
    wait_until(focused, timeout, what=f"the dialog {title} to take the focus")
    return wid


def press(title, key, timeout=20):
    """Presses one key (e.g. "Escape", "Return") in the dialog."""
    focus(title, timeout)
    _xdotool("key", "--clearmodifiers", key)


def answer(title, path, first="ctrl+a", timeout=20, wait_closed=True):
    """Types a full path into a file dialog and accepts it. `first` selects
    the field: "ctrl+a" the name field of a save dialog, "ctrl+l" the
    location field of an open dialog. With wait_closed, waits until the
    dialog is gone (a question it asks, e.g. to replace a file, keeps it).
    With no path, accepts the folder and name the dialog offers."""
    wid = focus(title, timeout)
    if path is not None:
        _xdotool("key", "--clearmodifiers", first)
        if first == "ctrl+l":
            _xdotool("key", "--clearmodifiers", "ctrl+a")
        _xdotool("type", "--clearmodifiers", "--delay", "5", path)
    _xdotool("key", "--clearmodifiers", "Return")
    if wait_closed:
        try:
            wait_until(lambda: shown_window(title) != wid, timeout, what=f"the dialog {title} to close")
        except TimeoutError:
            pass  # a follow-up question keeps it open: the caller answers that
    return wid
