#!/usr/bin/env python3
"""A stand-in for the local inference engine, for tests only.

It takes the serving options of the real program and `--list-devices`,
answers /health, /infill and /v1/chat/completions, checks the Bearer key
(from LLAMA_API_KEY, --api-key-file or --api-key) and records what it
received. Its answers come from the JSON file named by TAZLO_STANDIN_SCRIPT,
read again for every request so a test can change them while it runs:

  load_delay      seconds before /health answers 200
  crash_loading   exit with this status while loading (after log lines)
  log_lines       lines written to the log at start
  die_after       seconds after start at which it exits (status 9)
  devices         lines printed by --list-devices
  infill          {"status", "body" | "raw", "delay"}
  chat            {"status", "lines" | "raw", "delay", "keep_open"}
  chats           a list of such answers, one per chat request in turn
                  (the last one repeats); takes the place of chat
Records go to TAZLO_STANDIN_RECORD as JSON lines.
"""
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STARTED = time.monotonic()


def script():
    path = os.environ.get("TAZLO_STANDIN_SCRIPT")
    if not path:
        return {}
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


LOCK = threading.Lock()
CHATS = [0]  # chat requests answered so far


def record(entry):
    path = os.environ.get("TAZLO_STANDIN_RECORD")
    if not path:
        return
    with LOCK, open(path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def options(argv):
    out, i = {}, 0
    while i < len(argv):
        a = argv[i]
        if a.startswith("--"):
            if i + 1 < len(argv) and not argv[i + 1].startswith("--"):
                out[a] = argv[i + 1]
                i += 2
                continue
            out[a] = True
        i += 1
    return out


def main():
    argv = sys.argv[1:]
    s = script()
    if argv == ["--list-devices"]:
        record({"devices_run": True, "cwd": os.getcwd(),
                "LD_LIBRARY_PATH": os.environ.get("LD_LIBRARY_PATH")})
        if s.get("devices_hang"):
            time.sleep(3600)
        print("ggml: some preamble")
        print("Available devices:")
        for line in s.get("devices", []):
            print(line)
        sys.stdout.flush()
        return 0
    opts = options(argv)
    key = os.environ.get("LLAMA_API_KEY")
    if "--api-key-file" in opts:
        with open(opts["--api-key-file"]) as f:
            key = f.read().strip()
    if "--api-key" in opts:
        key = opts["--api-key"]
    record({"argv": argv, "cwd": os.getcwd(), "pid": os.getpid(), "pgid": os.getpgid(0), "ppid": os.getppid(),
            "LD_LIBRARY_PATH": os.environ.get("LD_LIBRARY_PATH"), "key": key,
            "stdin_tty": os.isatty(0)})
    for line in s.get("log_lines", []):
        print(line, flush=True)
    print("main: loading model", opts.get("--model"), file=sys.stderr, flush=True)
    if "crash_loading" in s:
        time.sleep(s.get("crash_after", 0.1))
        return int(s["crash_loading"])
    if "die_after" in s:
        def die():
            time.sleep(s["die_after"])
            print("engine: fatal error, going down", file=sys.stderr, flush=True)
            os._exit(9)
        threading.Thread(target=die, daemon=True).start()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            print("request", self.command, self.path, file=sys.stderr, flush=True)

        def answer(self, status, body, ctype="application/json"):
            data = body if isinstance(body, bytes) else body.encode()
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def authorised(self):
            if self.headers.get("Authorization") == "Bearer " + (key or ""):
                return True
            self.answer(401, json.dumps({"error": {"message": "Invalid API Key"}}))
            return False

        def do_GET(self):
            record({"path": self.path, "auth_ok": self.headers.get("Authorization") == "Bearer " + (key or "")})
            if not self.authorised():
                return
            if self.path == "/health":
                if time.monotonic() - STARTED < script().get("load_delay", 0):
                    self.answer(503, json.dumps({"error": {"message": "Loading model"}}))
                else:
                    self.answer(200, json.dumps({"status": "ok"}))
            else:
                self.answer(404, json.dumps({"error": {"message": "not found"}}))

        def do_POST(self):
            n = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(n)
            try:
                parsed = json.loads(body)
            except ValueError:
                parsed = None
            record({"path": self.path, "body": parsed, "at": time.time()})
            if not self.authorised():
                return
            s = script()
            if self.path == "/infill":
                a = s.get("infill", {})
                time.sleep(a.get("delay", 0))
                if "raw" in a:
                    self.answer(a.get("status", 200), a["raw"], "text/plain")
                else:
                    self.answer(a.get("status", 200), json.dumps(a.get("body", {"content": "x = 1"})))
            elif self.path == "/v1/chat/completions":
                with LOCK:
                    n = CHATS[0]
                    CHATS[0] += 1
                answers = s.get("chats")
                a = answers[min(n, len(answers) - 1)] if answers else s.get("chat", {})
                status = a.get("status", 200)
                if status != 200 or "raw" in a:
                    self.answer(status, a.get("raw", "{}"), "text/plain")
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                lines = a.get("lines", ["Hello", " world"])
                try:
                    for piece in lines:
                        if isinstance(piece, str):
                            ev = {"choices": [{"delta": {"content": piece}}]}
                            line = "data: " + json.dumps(ev) + "\n\n"
                        else:
                            line = piece["line"] + "\n"
                        self.chunk(line.encode())
                        time.sleep(a.get("delay", 0))
                    self.chunk(b"data: [DONE]\n\n")
                    if a.get("keep_open"):
                        time.sleep(a.get("keep_open"))
                    self.chunk(b"")
                except (BrokenPipeError, ConnectionResetError):
                    record({"chat_closed_early": True})
            else:
                self.answer(404, json.dumps({"error": {"message": "not found"}}))

        def chunk(self, data):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()

    server = ThreadingHTTPServer((opts.get("--host", "127.0.0.1"), int(opts.get("--port", "8080"))), Handler)
    server.daemon_threads = True
    print("server: listening", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
