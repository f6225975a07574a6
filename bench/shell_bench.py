"""Runs the shell benchmarks and prints the figures and ratios."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
# "startup" measures only the start-up to the first frame.
ONLY_STARTUP = len(sys.argv) > 2 and sys.argv[2] == "startup"
RUNS = int(os.environ.get("BENCH_RUNS", "7"))


def env_with_home():
    home = tempfile.mkdtemp(prefix="tazlo-bench-")
    return dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))


def first_frame(argv, marks):
    """ms from the start to the first frame; adds each "mark NAME NS" line's ms to `marks`."""
    start = time.time_ns()
    out = subprocess.run(argv, env=env_with_home(), capture_output=True, text=True, timeout=60).stdout
    frame = None
    for line in out.splitlines():
        parts = line.split()
        if line.startswith("first-frame "):
            frame = (int(parts[1]) - start) / 1e6
        elif line.startswith("mark ") and len(parts) == 3:
            marks.setdefault(parts[1], []).append((int(parts[2]) - start) / 1e6)
    if frame is None:
        raise RuntimeError(f"{argv[0]} printed no first frame: {out!r}")
    return frame


def print_marks(name, marks):
    """The steps of the start, medians in ms from the start, in order."""
    steps = sorted((statistics.median(v), k) for k, v in marks.items())
    print(f"  {name}: " + ", ".join(f"{k} {ms:.0f}" for ms, k in steps))


def json_line(argv):
    out = subprocess.run(argv, env=env_with_home(), capture_output=True, text=True, timeout=300).stdout
    return json.loads(out.strip().splitlines()[-1])


app = [os.path.join(build, "tazlo-community"), "--bench-first-frame"]
bare = [os.path.join(build, "tazlo-bench-bare"), "first-frame"]
# BENCH_BEFORE: another build's executable, timed in the same rotation (before and after a change)
before = [os.environ["BENCH_BEFORE"], "--bench-first-frame"] if os.environ.get("BENCH_BEFORE") else None
ours_ms, bare_ms, before_ms = [], [], []
ours_marks, bare_marks = {}, {}
for _ in range(RUNS):  # alternate so both see the same machine state
    ours_ms.append(first_frame(app, ours_marks))
    bare_ms.append(first_frame(bare, bare_marks))
    if before:
        before_ms.append(first_frame(before, {}))
o, b = statistics.median(ours_ms), statistics.median(bare_ms)
load = open("/proc/loadavg").read().split()[0]
print(f"start-up to first frame: tazlo-community {o:.0f} ms, bare window {b:.0f} ms, ratio {o / b:.2f} "
      f"(target <= 1.2; load {load}, {RUNS} runs each, medians)")
if before:
    f = statistics.median(before_ms)
    print(f"  the other build ({before[0]}): {f:.0f} ms, ratio {f / b:.2f}")
if ONLY_STARTUP:
    print_marks("tazlo-community", {k.split(":assets/")[0] + (":script" if ":assets/" in k and k.endswith(".js") else ":style" if ":assets/" in k else ""): v for k, v in ours_marks.items()})
    print_marks("bare window", bare_marks)
    sys.exit(0)

shell_runs, bare_runs = [], []
for _ in range(5):  # alternated, as above
    shell_runs.append(json_line([os.path.join(build, "tazlo-bench-shell")]))
    bare_runs.append(json_line([os.path.join(build, "tazlo-bench-bare"), "echo"]))
sync = statistics.median(r["syncMs"] for r in shell_runs)
asyn = statistics.median(r["asyncMs"] for r in shell_runs)
echo = statistics.median(r["roundTripMs"] for r in bare_runs)
rate = statistics.median(r["recordsPerSecond"] for r in shell_runs)
ordered = all(r["inOrder"] and r["records"] == 200000 for r in shell_runs)
print(f"sync command round trip: {sync * 1000:.0f} us, bare echo {echo * 1000:.0f} us, ratio {sync / echo:.2f} (target <= 2)")
print(f"async command round trip: {asyn * 1000:.0f} us, bare echo {echo * 1000:.0f} us, ratio {asyn / echo:.2f} (target <= 2)")
print(f"channel throughput: {rate:,.0f} records/s, all in order: {ordered} (target >= 50,000/s)")

# Large answers: 100,000 grid rows (about 8 MB of JSON) as one answer and as a
# stream of 1,000-row records, against the page's own JSON.parse of the text.
large = [json_line([os.path.join(build, "tazlo-bench-shell"), "large"]) for _ in range(3)]
assert all(r["ok"] for r in large), large
answer = statistics.median(r["answerMs"] for r in large)
stream = statistics.median(r["streamMs"] for r in large)
parse = statistics.median(r["parseMs"] for r in large)
print(f"large answer ({large[0]['bytes']:,} bytes of JSON): {answer:.0f} ms, as 1,000-row records {stream:.0f} ms, "
      f"the page's JSON.parse of the text {parse:.0f} ms, ratios {answer / parse:.2f} and {stream / parse:.2f}")
