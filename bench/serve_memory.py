#!/usr/bin/env python3
"""folixa-serve's peak resident size under large files: a 6 GB file (sparse) in the served
folder, fetched once, and eight concurrent GETs of a 200 MB page. Its memory must not grow
with the files: they are read and sent in blocks.

Usage: bench/serve_memory.py FOLIXA_SERVE WORK_FOLDER"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time


def peak_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def fetch(port, path, sizes):
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.sendall(b"GET %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"
                           % path.encode())
        total = 0
        while True:
            block = connection.recv(1 << 20)
            if not block:
                break
            total += len(block)
        sizes.append(total)


def serve(program, folder):
    process = subprocess.Popen([program, "--port", "0", "out", "--", "true"], cwd=folder,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    console = ""
    deadline = time.time() + 120
    while time.time() < deadline:
        line = process.stdout.readline()
        console += line
        found = re.search(r"http://127\.0\.0\.1:([0-9]+)/", line)
        if found:
            return process, int(found.group(1))
    process.kill()
    raise SystemExit("folixa-serve did not start: " + console)


def measure(program, folder, path, copies):
    process, port = serve(program, folder)
    started = peak_kb(process.pid)
    sizes = []
    threads = [threading.Thread(target=fetch, args=(port, path, sizes)) for _ in range(copies)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.perf_counter() - start
    peak = peak_kb(process.pid)
    process.send_signal(signal.SIGINT)
    process.wait(timeout=30)
    return started, peak, sizes, elapsed


def main():
    # The server runs in the workload's folder: its path is taken whole.
    program, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    folder = os.path.join(work, "serve-memory")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "out"))
    with open(os.path.join(folder, "out", "disco.img"), "wb") as image:
        image.truncate(6 << 30)
    print("| workload | peak resident size at start | peak while served | sent |")
    print("|---|---|---|---|")
    started, peak, sizes, elapsed = measure(program, folder, "/disco.img", 1)
    print("| a 6 GB file in OUTDIR, fetched once | %.1f MB | %.1f MB | %s bytes in %.1f s |"
          % (started / 1024, peak / 1024, "+".join(map(str, sizes)), elapsed))
    os.remove(os.path.join(folder, "out", "disco.img"))
    line = b"<p>" + b"x" * 95 + b"</p>\n"
    with open(os.path.join(folder, "out", "grande.html"), "wb") as page:
        page.write(b"<html><body>\n")
        for _ in range((200 << 20) // len(line)):
            page.write(line)
        page.write(b"</body></html>\n")
    started, peak, sizes, elapsed = measure(program, folder, "/grande.html", 8)
    print("| eight concurrent GETs of a 200 MB page | %.1f MB | %.1f MB | 8 x %d bytes in %.1f s |"
          % (started / 1024, peak / 1024, max(sizes), elapsed))
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
