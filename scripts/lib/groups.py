#!/usr/bin/env python3
"""Runs the test groups of scripts/test side by side and sums them up.

    groups.py run --jobs N --logs DIR --times FILE GROUPS_FILE
    groups.py repeat --times-run N --logs DIR NAME KIND -- COMMAND...

GROUPS_FILE has one group a line, fields split by tabs: name, kind (ctest,
vitest, unittest, fuzz, lint), lock ("-" for none; groups with the same lock
never run at once), weight (how many of the N slots it takes) and the shell
command. A group's log is printed whole when it ends; failed groups are
printed again at the end, last, before the summary. The closing line is
"N passed, N failed" over the cases of every group."""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time

ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def plain(text):
    return ANSI.sub("", text)


# -- what a group's log says about its cases ---------------------------------
def ctest_cases(log, _extra):
    """(passed, failed names, skipped) from ctest's output."""
    text = plain(log)
    tail = text.split("The following tests FAILED:")[-1] if "The following tests FAILED:" in text else ""
    failed = re.findall(r"^\s*\d+ - (\S+) \(.*\)\s*$", tail, re.M)
    m = re.findall(r"tests passed, (\d+) tests? failed out of (\d+)", text)
    total = sum(int(t) for _, t in m)
    nfailed = sum(int(f) for f, _ in m)
    section = text.split("The following tests did not run:")[-1].split("The following tests FAILED:")[0] \
        if "The following tests did not run:" in text else ""
    skipped = len(re.findall(r"^\s*\d+ - \S+ \((?:Skipped|Disabled|Not Run)\)", section, re.M))
    return total - nfailed - skipped, failed or ([f"({nfailed} unnamed)"] if nfailed else []), skipped


def vitest_cases(log, extra):
    path = extra.get("json")
    try:
        with open(path) as f:
            report = json.load(f)
    except (OSError, ValueError, TypeError):
        return 0, [], 0
    failed, passed, skipped = [], 0, 0
    for suite in report.get("testResults", []):
        name = os.path.relpath(suite.get("name", ""), extra.get("root", "/"))
        for case in suite.get("assertionResults", []):
            status = case.get("status")
            if status == "passed":
                passed += 1
            elif status == "failed":
                failed.append(f"{name} > {case.get('fullName') or case.get('title')}")
            else:
                skipped += 1
        if suite.get("status") == "failed" and not suite.get("assertionResults"):
            failed.append(f"{name} (did not load)")
    return passed, failed, skipped


def unittest_cases(log, _extra):
    text = plain(log)
    ran = sum(int(n) for n in re.findall(r"^Ran (\d+) tests? in ", text, re.M))
    failed = re.findall(r"^(?:FAIL|ERROR): (\S+ \([^)]*\))", text, re.M)
    # a class whose setUpClass failed is reported as "ERROR: setUpClass (module.Class)"
    skipped = sum(int(n) for n in re.findall(r"skipped=(\d+)", text))
    counted = sum(int(n) for n in re.findall(r"(?:failures|errors)=(\d+)", text))
    return max(0, ran - max(len(failed), counted) - skipped), failed, skipped


def fuzz_cases(log, _extra):
    text = plain(log)
    return (len(re.findall(r"^fuzz target \S+ passed", text, re.M)),
            re.findall(r"^fuzz target (\S+) failed", text, re.M), 0)


def lint_cases(log, extra):
    """One case per file ESLint looked at; a file with an error fails."""
    try:
        with open(extra.get("json")) as f:
            report = json.load(f)
    except (OSError, ValueError, TypeError):
        return 0, [], 0
    failed = [f"{os.path.relpath(r.get('filePath', ''), extra.get('root', '/'))} "
              f"({r.get('errorCount', 0)} errors)" for r in report if r.get("errorCount", 0)]
    return len(report) - len(failed), failed, 0


PARSERS = {"ctest": ctest_cases, "vitest": vitest_cases, "unittest": unittest_cases, "fuzz": fuzz_cases,
           "lint": lint_cases}


def slowdown():
    """How much longer than on an idle machine every wait of a group's tests
    may take: TAZLO_TEST_SLOWDOWN when the caller set it (CI may raise it),
    else from the load per core as the group starts (the larger of the
    minute's average and the tasks runnable now, which a load that just
    began already shows), between 1 and 6."""
    given = os.environ.get("TAZLO_TEST_SLOWDOWN_GIVEN") or ""
    if given:
        return float(given)
    with open("/proc/loadavg") as f:
        fields = f.read().split()
    load = max(float(fields[0]), float(fields[3].split("/")[0]))
    return round(min(6.0, 1 + 1.5 * load / (os.cpu_count() or 1)), 1)


def uptime():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


# A session lost to its page process: WebKitWebDriver's own words, or a
# later request's "invalid session id" with the program's log line that the
# harness adds to it; or a session that lived on while the program loaded the
# page again (the harness adds the same line to a stale element's error).
PAGE_CRASH = re.compile(r"session deleted because of page crash|(invalid session id|the page was loaded again): .*"
                        r"The page process of the window \S+ crashed or was killed")
KERNEL_LINE = re.compile(r"^\[\s*(\d+\.\d+)\]\s+(.*)$")
WEB_PROCESS = re.compile(r"(eadedCompositor|SkiaGPUWorker|WebKitWebProces|libwebkit2gtk|swrast_dri|libLLVM|libgallium)")


def page_crashes(since, until):
    """The kernel's lines about a web process thread that crashed between two
    uptimes (empty when the kernel log cannot be read)."""
    try:
        out = subprocess.run(["dmesg"], capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.SubprocessError):
        return []
    found = []
    for line in out.splitlines():
        m = KERNEL_LINE.match(line)
        if m and since <= float(m.group(1)) <= until + 1 and ("segfault" in line or "trap" in line) \
                and WEB_PROCESS.search(line):
            found.append(m.group(2)[:160])
    return found


def minutes(seconds):
    return f"{int(seconds) // 60}m{int(seconds) % 60:02d}s"


class Group:
    def __init__(self, name, kind, lock, weight, command, logs):
        self.name, self.kind, self.command = name, kind, command
        self.lock = None if lock == "-" else lock
        self.weight = max(1, int(weight))
        self.log_path = os.path.join(logs, f"{name}.log")
        self.extra = {"json": os.path.join(logs, f"{name}.json"), "root": os.environ.get("ROOT", "/")}
        self.proc = None
        self.started = self.ended = 0.0
        self.rc = None
        # why the group was run a second time, if it was
        self.again = None

    def start(self):
        self.log = open(self.log_path, "w")
        self.slowdown = slowdown()
        env = dict(os.environ, TAZLO_GROUP=self.name, TAZLO_GROUP_JSON=self.extra["json"], NO_COLOR="1",
                   TAZLO_TEST_SLOWDOWN=str(self.slowdown))
        self.up_since = uptime()
        self.proc = subprocess.Popen(["bash", "-c", self.command], stdout=self.log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, env=env, start_new_session=True)
        self.started = time.monotonic()

    def poll(self):
        if self.proc is None or self.rc is not None:
            return self.rc
        rc = self.proc.poll()
        if rc is not None:
            self.rc, self.ended = rc, time.monotonic()
            self.log.close()
        return rc

    def stop(self):
        if self.proc and self.rc is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    def crashed_page(self):
        """Why to run the group once more: a session of its tests was lost
        because the web view's page process crashed (without a graphics card
        the web view draws with the processor's emulation of OpenGL, which
        now and then crashes under load), not because a test failed."""
        if self.rc == 0 or self.again is not None or not PAGE_CRASH.search(self.text()):
            return None
        kernel = page_crashes(self.up_since, uptime())
        return kernel[-1] if kernel else "the kernel log names no crashed thread"

    def run_again(self, why):
        os.replace(self.log_path, self.log_path[:-4] + ".first.log")
        self.again, self.rc, self.proc = why, None, None

    def text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def cases(self):
        passed, failed, skipped = PARSERS[self.kind](self.text(), self.extra)
        if self.rc != 0 and not failed:
            failed = [f"{self.name} (exit status {self.rc}, no failed case named: see its log)"]
        return passed, failed, skipped


def read_times(path):
    try:
        with open(path) as f:
            return {k: float(v) for k, v in json.load(f).items()}
    except (OSError, ValueError):
        return {}


def run(args):
    os.makedirs(args.logs, exist_ok=True)
    groups = []
    with open(args.groups) as f:
        for line in f:
            if line.strip():
                name, kind, lock, weight, command = line.rstrip("\n").split("\t", 4)
                groups.append(Group(name, kind, lock, weight, command, args.logs))
    times = read_times(args.times)
    # the longest first (as measured by the last run; unknown ones count as long)
    waiting = sorted(groups, key=lambda g: -times.get(g.name, 600))
    running, done = [], []
    begin = time.monotonic()

    def stop_all(*_):
        for g in running:
            g.stop()
        sys.exit(130)
    signal.signal(signal.SIGINT, stop_all)
    signal.signal(signal.SIGTERM, stop_all)

    while waiting or running:
        for g in list(running):
            if g.poll() is not None:
                running.remove(g)
                why = g.crashed_page()
                if why:
                    print(f"== {g.name}: its page process crashed ({why}); the group runs again; the first log is"
                          f" {g.log_path[:-4]}.first.log", flush=True)
                    g.run_again(why)
                    waiting.insert(0, g)
                    continue
                done.append(g)
                passed, failed, _ = g.cases()
                state = "passed" if g.rc == 0 else "FAILED"
                print(f"== {g.name}: {state} in {minutes(g.ended - g.started)} ({passed} passed, {len(failed)} failed;"
                      f" waits x{g.slowdown})", flush=True)
                if g.rc == 0:
                    sys.stdout.write(g.text())
                    sys.stdout.flush()
        used = sum(g.weight for g in running)
        locks = {g.lock for g in running if g.lock}
        for g in list(waiting):
            if g.lock and g.lock in locks:
                continue
            # a group heavier than the free slots starts only when nothing else would
            if running and used + g.weight > args.jobs:
                continue
            waiting.remove(g)
            g.start()
            running.append(g)
            used += g.weight
            if g.lock:
                locks.add(g.lock)
        time.sleep(0.2)

    wall = time.monotonic() - begin
    for g in done:
        times[g.name] = g.ended - g.started
    try:
        os.makedirs(os.path.dirname(args.times), exist_ok=True)
        with open(args.times, "w") as f:
            json.dump(times, f, indent=1, sort_keys=True)
    except OSError:
        pass

    bad = [g for g in done if g.rc != 0]
    for g in bad:
        print(f"\n== {g.name}: FAILED (exit status {g.rc}); its log follows ({g.log_path})", flush=True)
        sys.stdout.write(g.text())
    total_passed = total_failed = total_skipped = 0
    print("\n== summary")
    for g in sorted(done, key=lambda g: (g.rc != 0, g.name)):
        passed, failed, skipped = g.cases()
        total_passed += passed
        total_failed += len(failed)
        total_skipped += skipped
        print(f"  {'ok  ' if g.rc == 0 else 'FAIL'} {g.name:<24} {minutes(g.ended - g.started):>7}"
              f"  {passed} passed, {len(failed)} failed" + (f", {skipped} skipped" if skipped else "")
              + (" (run twice: a page process crashed in the first run)" if g.again else ""))
        for name in failed:
            print(f"         failed: {name}")
    print(f"  all groups in {minutes(wall)}" + (f"; failed: {', '.join(g.name for g in bad)}" if bad else ""))
    print(f"{total_passed} passed, {total_failed} failed")
    return 1 if bad else 0


def repeat(args):
    os.makedirs(args.logs, exist_ok=True)
    command = " ".join(args.command)
    misses = {}
    seen = {}
    for i in range(1, args.times_run + 1):
        g = Group(f"{args.name}-{i}", args.kind, "-", 1, command, args.logs)
        g.start()
        while g.poll() is None:
            time.sleep(0.2)
        passed, failed, skipped = g.cases()
        print(f"== {args.name} run {i} of {args.times_run}: {'passed' if g.rc == 0 else 'FAILED'} in "
              f"{minutes(g.ended - g.started)} ({passed} passed, {len(failed)} failed)", flush=True)
        if g.rc != 0:
            sys.stdout.write(g.text())
        for name in failed:
            misses.setdefault(name, []).append(i)
        seen[i] = (passed, len(failed))
    print(f"\n== {args.name}: {args.times_run} runs")
    for name, runs in sorted(misses.items()):
        print(f"  did not pass {len(runs)} of {args.times_run}: {name} (runs {', '.join(map(str, runs))})")
    if not misses:
        print("  every case passed every time")
    print(f"{sum(p for p, _ in seen.values())} passed, {sum(f for _, f in seen.values())} failed")
    return 1 if misses else 0


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="what", required=True)
    sub.add_parser("slowdown")
    r = sub.add_parser("run")
    r.add_argument("--jobs", type=int, default=4)
    r.add_argument("--logs", required=True)
    r.add_argument("--times", required=True)
    r.add_argument("groups")
    q = sub.add_parser("repeat")
    q.add_argument("--times-run", type=int, required=True)
    q.add_argument("--logs", required=True)
    q.add_argument("name")
    q.add_argument("kind", choices=sorted(PARSERS))
    q.add_argument("command", nargs=argparse.REMAINDER)
    args = p.parse_args()
    if args.what == "slowdown":
        print(slowdown())
        return
    if args.what == "repeat" and args.command[:1] == ["--"]:
        args.command = args.command[1:]
    sys.exit(run(args) if args.what == "run" else repeat(args))


if __name__ == "__main__":
    main()
