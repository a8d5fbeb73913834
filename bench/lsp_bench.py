#!/usr/bin/env python3
"""folixa-lsp against one folixa-check process on the benchmark's 100,000-macro file and a
1 MB page of its invocations: findings after a one-character edit, completion, and peak
memory. A scripted client over pipes; medians of `runs`.

Usage: bench/lsp_bench.py FOLIXA_LSP FOLIXA_CHECK WORK_FOLDER [runs]"""
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402


def frame(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Client:
    def __init__(self, program, folder):
        self.process = subprocess.Popen([program], cwd=folder, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.next_id = 1

    def send(self, message):
        self.process.stdin.write(frame(message))
        self.process.stdin.flush()

    def read(self):
        length = None
        while True:
            line = self.process.stdout.readline()
            if line in (b"\r\n", b"\n"):
                break
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        return json.loads(self.process.stdout.read(length))

    def request(self, method, params):
        ident = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        while True:
            message = self.read()
            if message.get("id") == ident and "method" not in message:
                return message

    def wait_diagnostics(self, version):
        while True:
            message = self.read()
            if message.get("method") == "textDocument/publishDiagnostics" and \
                    message["params"].get("version") == version:
                return message["params"]["diagnostics"]

    def peak_kb(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0


def many_edits_times(client, folder):
    """One didChange with 20,000 ranged edits on a 2.6 MB page, as a replace-all sends it
    (from the last line to the first, as VS Code orders them, and from the first to the last,
    as Neovim sends a substitution), timed until the reply to the request that follows it."""
    line = "<p>una línea de la página con una palabra vieja en medio @m1; y más texto alrededor " \
           "para que mida lo que miden las de verdad</p>"
    lines = 20_000
    page = "\n".join(line for _ in range(lines)) + "\n"
    uri = "file://" + os.path.join(folder, "editada.txt")
    client.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": uri, "languageId": "folixa", "version": 1,
                                             "text": page}}})
    column = line.index("vieja")
    times = []
    version = 1
    for order, numbers in (("last to first", range(lines - 1, -1, -1)), ("first to last", range(lines))):
        version += 1
        word = "nueva" if version % 2 == 0 else "vieja"
        changes = [{"range": {"start": {"line": n, "character": column},
                              "end": {"line": n, "character": column + 5}}, "text": word}
                   for n in numbers]
        start = time.perf_counter()
        client.send({"jsonrpc": "2.0", "method": "textDocument/didChange",
                     "params": {"textDocument": {"uri": uri, "version": version},
                                "contentChanges": changes}})
        client.request("folixa/nada", {})
        times.append((order, time.perf_counter() - start))
    client.send({"jsonrpc": "2.0", "method": "textDocument/didClose",
                 "params": {"textDocument": {"uri": uri}}})
    return times


def main():
    # The programs run in the work folder: paths given relative to here are made whole.
    program, checker, work = (os.path.abspath(path) for path in sys.argv[1:4])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    folder = os.path.join(work, "lsp")
    os.makedirs(folder, exist_ok=True)
    if not os.path.exists(os.path.join(folder, "page.txt")):
        generate.manymacros(folder, 100_000, invocations=150_000)
        with open(os.path.join(folder, "source.txt"), "rb") as source:
            text = source.read()[: 1 << 20]
        text = text[: text.rfind(b"\n") + 1]
        with open(os.path.join(folder, "page.txt"), "wb") as page:
            page.write(text)
    page_path = os.path.join(folder, "page.txt")
    page = open(page_path, "rb").read().decode("latin-1")

    check_times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([checker, "macros.txt", "page.txt"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
        check_times.append(time.perf_counter() - start)
    check_peak = int(subprocess.run(["/usr/bin/time", "-f", "%M", checker, "macros.txt", "page.txt"],
                                    cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    text=True).stderr.split()[-1])

    client = Client(program, folder)
    client.request("initialize", {"rootUri": "file://" + folder,
                                  "capabilities": {"textDocument": {"publishDiagnostics": {"versionSupport": True}}}})
    client.send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
    uri = "file://" + page_path
    client.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": uri, "languageId": "folixa", "version": 1, "text": page}}})
    findings = client.wait_diagnostics(1)
    lines = page.count("\n")
    edit_times, completion_times = [], []
    version = 1
    for k in range(runs):
        version += 1
        # One character typed at the end of the last line, then taken away again.
        text = " " if k % 2 == 0 else ""
        end = {"line": lines - 1, "character": 0 if k % 2 == 0 else 1}
        start_at = {"line": lines - 1, "character": 0}
        start = time.perf_counter()
        client.send({"jsonrpc": "2.0", "method": "textDocument/didChange",
                     "params": {"textDocument": {"uri": uri, "version": version},
                                "contentChanges": [{"range": {"start": start_at, "end": start_at if k % 2 == 0 else end},
                                                    "text": text}]}})
        client.wait_diagnostics(version)
        edit_times.append(time.perf_counter() - start)
    for _ in range(runs):
        start = time.perf_counter()
        answer = client.request("textDocument/completion",
                                {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 3}})
        completion_times.append(time.perf_counter() - start)
        assert answer["result"]["items"], answer
    # The peak of the check against folixa-check's, read before the 20,000-edit page is
    # opened in the same server: that row measures time, and its page is another workload.
    peak = client.peak_kb()
    many_edits = many_edits_times(client, folder)
    client.request("shutdown", None)
    client.send({"jsonrpc": "2.0", "method": "exit"})
    client.process.wait(timeout=10)

    check = statistics.median(check_times)
    edit = statistics.median(edit_times)
    completion = statistics.median(completion_times)
    print("| workload | folixa-lsp median | peer | peer median | lsp / peer | bound |")
    print("|---|---|---|---|---|---|")
    print("| findings after a one-character edit (100,000 macros, %.1f MB page, %d findings) | %.1f ms | folixa-check process | %.1f ms | %.3f | at most 0.1 |"
          % (len(page) / (1 << 20), len(findings), edit * 1000, check * 1000, edit / check))
    print("| completion after '@m' | %.1f ms | folixa-check process | %.1f ms | %.3f | at most 0.1 |"
          % (completion * 1000, check * 1000, completion / check))
    print("| peak memory | %.1f MB | folixa-check | %.1f MB | %.2f | at most 2 |"
          % (peak / 1024, check_peak / 1024, peak / check_peak))
    for order, seconds in many_edits:
        print("| one didChange of 20,000 edits on a 2.6 MB page, %s, until the next reply | %.1f ms "
              "| | | | well under a second |" % (order, seconds * 1000))


if __name__ == "__main__":
    main()
