#!/usr/bin/env python3
"""The test runner runs a group once more only when a session of its tests was
lost to a crashed page process, and says so; any other failure stands."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.normpath(os.path.join(HERE, "..", "..", "scripts", "lib", "groups.py"))

PASS = "echo 'test_a (x.T.test_a) ... ok'; echo; echo 'Ran 1 test in 0.1s'; echo; echo OK"
CRASH = ("echo 'test_a (x.T.test_a) ... ERROR'; echo 'WebDriverError: invalid session id: session deleted because"
         " of page crash or hang.'; echo 'FAILED (errors=1)'; exit 1")
LOST = ("echo 'test_a (x.T.test_a) ... ERROR'; echo \"TimeoutError: timed out waiting for the profile (last: WebDriverError("
        "'POST /session/aa/elements: invalid session id: ; the program still runs; [2027-01-01 21:30:30.669] ERROR The page"
        " process of the window main crashed or was killed; the page is loaded again.'))\"; echo 'FAILED (errors=1)'; exit 1")
RELOADED = ("echo 'test_a (x.T.test_a) ... ERROR'; echo \"WebDriverError: typing into Report query: POST /session/aa/actions:"
            " unknown error: ; the page was loaded again: [2027-01-01 23:04:04.120] ERROR The page process of the window"
            " main crashed or was killed; the page is loaded again.\"; echo 'FAILED (errors=1)'; exit 1")
GONE = ("echo 'test_a (x.T.test_a) ... ERROR'; echo \"WebDriverError: invalid session id: ; the program ended with status"
        " 139\"; echo 'FAILED (errors=1)'; exit 1")
FAIL = "echo 'test_a (x.T.test_a) ... FAIL'; echo 'AssertionError: 1 != 2'; echo 'FAILED (failures=1)'; exit 1"

# name, what the first run does, what a second run does, the summary's word, runs
CASES = [
    ("crash-then-pass", CRASH, PASS, "ok  ", 2),
    ("crash-twice", CRASH, CRASH, "FAIL", 2),
    ("plain-failure", FAIL, PASS, "FAIL", 1),
    ("session-lost-then-pass", LOST, PASS, "ok  ", 2),
    ("program-ended", GONE, PASS, "FAIL", 1),
    ("page-loaded-again-then-pass", RELOADED, PASS, "ok  ", 2),
    ("pass", PASS, FAIL, "ok  ", 1),
]


class RerunRule(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as tmp:
            lines = []
            for name, first, second, _, _ in CASES:
                marker = os.path.join(tmp, name + ".ran")
                count = os.path.join(tmp, name + ".count")
                lines.append(f"{name}\tunittest\t-\t1\techo x >> {count}; "
                             f"if [ -e {marker} ]; then {second}; else touch {marker}; {first}; fi")
            groups = os.path.join(tmp, "groups.tsv")
            with open(groups, "w") as f:
                f.write("\n".join(lines) + "\n")
            out = subprocess.run([sys.executable, RUNNER, "run", "--jobs", "4", "--logs", os.path.join(tmp, "logs"),
                                  "--times", os.path.join(tmp, "times.json"), groups],
                                 capture_output=True, text=True, timeout=60).stdout
            summary = out[out.index("== summary"):]
            for name, _, _, word, runs in CASES:
                with self.subTest(name):
                    line = next(l for l in summary.splitlines() if f" {name} " in l)
                    self.assertTrue(line.strip().startswith(word.strip()), line)
                    with open(os.path.join(tmp, name + ".count")) as f:
                        self.assertEqual(len(f.read().split()), runs)
                    self.assertEqual("run twice" in line, runs == 2, line)
                    self.assertEqual(os.path.exists(os.path.join(tmp, "logs", f"{name}.first.log")), runs == 2)
            self.assertIn("4 passed, 3 failed", out)


if __name__ == "__main__":
    unittest.main()
