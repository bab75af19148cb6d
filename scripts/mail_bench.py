#!/usr/bin/env python3
"""Mail-mode throughput of vexord against a data scan of the same bytes.

Usage: mail_bench.py BUILD_DIR [SECONDS]

Starts vexord from BUILD_DIR in the foreground on a UNIX socket in a
temporary directory (MaxChildren 16, its engine and base from the build
tree), and sends a 50 KB text message with two attachments (made with
Python's email package), clean and with the standard test file in one
attachment, for SECONDS (default 3) per row at concurrency 1 and 8: once in
mail mode (the message parsed, every part scanned, an infected part
replaced) and once as plain data. Prints messages per second and MB/s per
row and the cost of the mail path as a ratio to the data scan.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email import policy

TEST_FILE = bytes.fromhex(
    "58354f2150254041505b345c505a58353428505e2937434329377d2445494341522d5354414e44"
    "4152442d414e544956495255532d544553542d46494c452124482b482a")

MAIL_MODE = 0x80000
DELETE_INFECTED = 0x200


def message(infected):
    msg = MIMEMultipart("mixed")
    msg["From"] = "bench@example.org"
    msg["To"] = "rcpt@example.org"
    msg["Subject"] = "benchmark"
    line = "The quick brown fox jumps over the lazy dog, again and again.\n"
    msg.attach(MIMEText(line * 300, "plain"))
    first = TEST_FILE if infected else b"clean attachment bytes\n" * 3
    part = MIMEApplication(first + bytes(range(256)) * 40, "octet-stream")
    part.add_header("Content-Disposition", "attachment", filename="first.bin")
    msg.attach(part)
    part = MIMEApplication(os.urandom(12000), "octet-stream")
    part.add_header("Content-Disposition", "attachment", filename="second.bin")
    msg.attach(part)
    return msg.as_bytes(policy=policy.SMTP)


def request(options, data):
    name = b"bench.eml"
    return (struct.pack(">II", 1, options) + struct.pack(">I", len(name)) + name +
            struct.pack(">I", len(data)) + data)


def exchange(path, payload):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(30)
    s.connect(path)
    s.sendall(payload)
    reply = b""
    while True:
        piece = s.recv(65536)
        if not piece:
            break
        reply += piece
    s.close()
    return struct.unpack(">I", reply[:4])[0] if len(reply) >= 4 else None


def run(path, payload, concurrency, seconds):
    count = [0] * concurrency
    failed = []
    stop = time.monotonic() + seconds

    def worker(i):
        while time.monotonic() < stop:
            if exchange(path, payload) is None:
                failed.append(i)
                return
            count[i] += 1

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(concurrency)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - start
    if failed:
        raise SystemExit("a request got no reply")
    return sum(count) / elapsed


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
    work = tempfile.mkdtemp(prefix="vexord-mail-bench-")
    sock = os.path.join(work, "vexord.sock")
    ini = os.path.join(work, "vexord.ini")
    with open(ini, "w") as f:
        f.write("[Daemon]\nEnginePath=%s/engine/vexor32.dll\nVirusBase=%s/engine/*.vdb\n"
                "LogFileName=%s/vexord.log\nPidFile=%s/vexord.pid\nRunForeground=Yes\n"
                "TempPath=%s\nMaxChildren=16\nLogInfected=No\nSocket=%s 0600\n"
                % (build, build, work, work, work, sock))
    daemon = subprocess.Popen([os.path.join(build, "daemon", "vexord"), "-ini=" + ini], start_new_session=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(sock)
                s.sendall(struct.pack(">I", 2))
                s.recv(4)
                s.close()
                break
            except OSError:
                time.sleep(0.05)
        print("vexord mail mode against a data scan of the same bytes (%.0f s per row)" % seconds)
        print("%-9s %-5s %12s %8s %12s %8s %7s" % ("message", "conc", "mail msg/s", "MB/s", "data msg/s",
                                                   "MB/s", "ratio"))
        for infected in (False, True):
            data = message(infected)
            for concurrency in (1, 8):
                mail = run(sock, request(MAIL_MODE | DELETE_INFECTED, data), concurrency, seconds)
                plain = run(sock, request(0, data), concurrency, seconds)
                mb = len(data) / 1e6
                print("%-9s %-5d %12.0f %8.1f %12.0f %8.1f %6.2fx" % (
                    "infected" if infected else "clean", concurrency, mail, mail * mb, plain, plain * mb,
                    plain / mail))
        print("message size: %d bytes; ratio = data msg/s / mail msg/s (target < 2.00x)" % len(data))
    finally:
        daemon.terminate()
        daemon.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
