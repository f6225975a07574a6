#!/usr/bin/env python3
"""A stand-in for the maker's HTTPS services, for tests.

https_stub.py DIR CERT KEY: serves HTTPS on 127.0.0.1 (a free port, written to
DIR/port). Each request is recorded in DIR/last_request (method, path, a blank
line, the body). The answer is read from DIR/answer: a first line with the
status, then the body. GET requests for other files are served from DIR/files.
"""
import http.server
import os
import ssl
import sys

root, cert, key = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self, body):
        with open(os.path.join(root, "last_request.tmp"), "wb") as f:
            f.write(f"{self.command} {self.path}\n\n".encode() + body)
        os.replace(os.path.join(root, "last_request.tmp"), os.path.join(root, "last_request"))
        with open(os.path.join(root, "requests"), "a") as f:
            f.write(f"{self.command} {self.path}\n")

    def answer(self):
        with open(os.path.join(root, "answer"), "rb") as f:
            head, _, body = f.read().partition(b"\n")
        self.send_response(int(head))
        self.send_header("Content-Type", "application/json" if body[:1] in b"[{" else "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        self.record(self.rfile.read(n))
        self.answer()

    def do_GET(self):
        self.record(b"")
        path = os.path.join(root, "files", self.path.lstrip("/").split("?")[0])
        if os.path.isfile(path):
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        else:
            self.answer()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
with open(os.path.join(root, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.replace(os.path.join(root, "port.tmp"), os.path.join(root, "port"))
server.serve_forever()
