#!/usr/bin/env python3
"""Writes the model files the test build's hub serves, with their trust
anchor, and prints the CMake settings that aim the build at them.

  test_models.py FOLDER PORT

FOLDER receives the two model files (deterministic bytes, so the digests
compiled into the build match on every run), hub.crt and hub.key.
"""
import hashlib
import os
import subprocess
import sys

FILES = {
    "SUGGESTIONS": ("qwen2.5-coder-1.5b-q8_0.gguf", 48 * 1024 * 1024),
    "OPTIMIZER": ("qwen2.5-coder-7b-instruct-q4_k_m.gguf", 3 * 1024 * 1024),
}


def content(name, size):
    out = bytearray(b"GGUF")
    block = hashlib.sha256(name.encode()).digest() * 2048
    while len(out) < size:
        out += block
    return bytes(out[:size])


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    settings = [f"-DTAZLO_AI_MODEL_HUB=https://127.0.0.1:{port}"]
    for role, (name, size) in FILES.items():
        data = content(name, size)
        path = os.path.join(folder, name)
        if not os.path.exists(path) or os.path.getsize(path) != size:
            with open(path, "wb") as f:
                f.write(data)
        settings += [f"-DTAZLO_AI_{role}_SHA256={hashlib.sha256(data).hexdigest()}", f"-DTAZLO_AI_{role}_SIZE={size}"]
    crt, key = os.path.join(folder, "hub.crt"), os.path.join(folder, "hub.key")
    if not os.path.exists(crt):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt,
                        "-days", "3650", "-subj", "/CN=localhost",
                        "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                       check=True, capture_output=True)
    settings.append(f"-DTAZLO_AI_MODEL_HUB_CA={crt}")
    print("\n".join(settings))


if __name__ == "__main__":
    main()
