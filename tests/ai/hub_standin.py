#!/usr/bin/env python3
"""A stand-in for the model hub, for tests only: HTTPS with a test
certificate, files from a folder, and misbehaving routes.

  hub_standin.py ROOT CERT KEY PORTFILE [EXPIRED_CERT EXPIRED_KEY]

Serves on 127.0.0.1 and 127.0.0.2 (the second address is not in the
certificate) and, given a second pair, with that certificate on a third
port. PORTFILE receives "port alt_port [expired_port]". Routes, NAME a file
of ROOT:
  /f/NAME               with Range support (206)
  /norange/NAME         ignores Range (200, whole file)
  /short/NAME           all but the last 10 bytes
  /long/NAME            the file and 10 bytes more
  /stall/NAME           half the file, then nothing
  /slow/NAME            64 KiB pieces, 20 ms apart
  /redirect/NAME        302 to /f/NAME over https
  /redirect-http/NAME   302 to http://
  .../resolve/main/NAME  as /slow/NAME (the hub's own address form)
  anything else         404
TAZLO_HUB_PORT, when set, is the first address's port (a build aims at it).
Each request's path and Range header go to ROOT/requests.jsonl.
"""
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT, CERT, KEY, PORTFILE = sys.argv[1:5]
EXPIRED = sys.argv[5:7]
LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with LOCK, open(os.path.join(ROOT, "requests.jsonl"), "a") as f:
            f.write(json.dumps({"path": self.path, "range": self.headers.get("Range")}) + "\n")
        parts = self.path.split("/", 2)
        if len(parts) != 3:
            return self.plain(404)
        route, name = parts[1], parts[2]
        if "/resolve/main/" in self.path:
            route, name = "slow", self.path.rsplit("/", 1)[1]
        path = os.path.join(ROOT, os.path.basename(name))
        if route == "redirect":
            return self.moved("https://%s/f/%s" % (self.headers["Host"], name))
        if route == "redirect-http":
            return self.moved("http://%s/f/%s" % (self.headers["Host"], name))
        if not os.path.isfile(path):
            return self.plain(404)
        with open(path, "rb") as f:
            data = f.read()
        start = 0
        status = 200
        rng = self.headers.get("Range")
        if route in ("f", "slow", "stall") and rng and rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
            status = 206
        body = data[start:]
        if route == "short":
            body = body[:-10]
        if route == "long":
            body = body + b"0123456789"
        self.send_response(status)
        self.send_header("Content-Length", str(len(body) if route != "stall" else len(body)))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        self.end_headers()
        try:
            if route == "stall":
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                time.sleep(3600)
            elif route == "slow":
                for i in range(0, len(body), 65536):
                    self.wfile.write(body[i:i + 65536])
                    self.wfile.flush()
                    time.sleep(0.02)
            else:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def plain(self, status):
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def moved(self, to):
        self.send_response(302)
        self.send_header("Location", to)
        self.send_header("Content-Length", "0")
        self.end_headers()


def serve(host, cert, key, port=0):
    server = ThreadingHTTPServer((host, port), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


ports = [serve("127.0.0.1", CERT, KEY, int(os.environ.get("TAZLO_HUB_PORT") or 0)), serve("127.0.0.2", CERT, KEY)]
if EXPIRED:
    ports.append(serve("127.0.0.1", EXPIRED[0], EXPIRED[1]))
with open(PORTFILE + ".tmp", "w") as f:
    f.write(" ".join(map(str, ports)))
os.rename(PORTFILE + ".tmp", PORTFILE)
while True:
    time.sleep(3600)
