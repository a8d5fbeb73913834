#!/usr/bin/env python3
"""Times folixa against its peers on generated workloads and prints one table.

Every peer is given input that does the same work, and its output is compared with
folixa's before any time is quoted. Whole processes are timed with hyperfine (one warm-up,
medians of several runs); peak memory is folixa's maximum resident set size."""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate  # noqa: E402


def median_seconds(folder, commands, runs, shell=True):
    """{name: command} -> {name: median seconds}, timed by hyperfine in `folder`. Commands
    without shell syntax run without a shell (their standard output is discarded)."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as report:
        path = report.name
    args = ["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(runs),
            "--export-json", path] + ([] if shell else ["-N"])
    for name, command in commands.items():
        args += ["--command-name", name, command]
    subprocess.run(args, cwd=folder, check=True, stdout=subprocess.DEVNULL)
    with open(path) as report:
        results = json.load(report)["results"]
    os.unlink(path)
    return {r["command"]: r["median"] for r in results}


def peak_kb(folder, command):
    """Maximum resident set size, by GNU time: a child forked from this Python process
    would count the interpreter's own memory."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command.split(), cwd=folder,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def same_output(folder, reference, other, line_ends_only=False):
    a, b = read(folder, reference), read(folder, other)
    if line_ends_only:  # gpp writes LF line ends whatever it reads
        a = a.replace(b"\r\n", b"\n")
    return a == b


class Suite:
    def __init__(self, folixa, lfconv, work, runs):
        self.folixa, self.lfconv, self.work, self.runs = folixa, lfconv, work, runs
        self.rows = []      # (workload, folixa s, peer, peer s or None, note, folixa peak KB)
        self.times = {}     # (workload, tool) -> seconds

    def folder(self, workload):
        path = os.path.join(self.work, workload)
        if not os.path.exists(os.path.join(path, "source.txt")):
            os.makedirs(path, exist_ok=True)
            generate.WORKLOADS[workload](path)
        return path

    def run(self, workload, peers, source="source.txt"):
        """peers: [(name, command, output file, exact)]; folixa writes out.folixa."""
        folder = self.folder(workload)
        folixa = "%s %s macros.txt out.folixa" % (self.folixa, source)
        subprocess.run(folixa, shell=True, cwd=folder, check=True, stdout=subprocess.DEVNULL)
        notes = {}
        for name, command, output, exact in peers:
            subprocess.run(command, shell=True, cwd=folder, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not os.path.exists(os.path.join(folder, output)) or not same_output(
                    folder, "out.folixa", output, line_ends_only=not exact):
                notes[name] = "different output: not timed"
            elif not exact:
                notes[name] = "same text, LF line ends"
        times = median_seconds(folder, {"folixa": folixa}, self.runs, shell=False)
        timed = {n: c for n, c, _, _ in peers if not notes.get(n, "").startswith("diff")}
        if timed:
            times.update(median_seconds(folder, timed, self.runs))
        peak = peak_kb(folder, folixa)
        for tool, seconds in times.items():
            self.times[(workload, tool)] = seconds
        for name, _, _, _ in peers:
            self.rows.append((workload, times["folixa"], name, times.get(name), notes.get(name, ""), peak))
        if not peers:
            self.rows.append((workload, times["folixa"], "", None, "", peak))
        return times

    def print_table(self):
        print("| workload | folixa median | peer | peer median | peer / folixa | folixa peak memory | note |")
        print("|---|---|---|---|---|---|---|")
        for workload, mine, peer, theirs, note, peak in self.rows:
            ratio = "%.1f" % (theirs / mine) if theirs else ""
            theirs_text = "%.3f s" % theirs if theirs else ""
            print("| %s | %.3f s | %s | %s | %s | %.1f MB | %s |"
                  % (workload, mine, peer, theirs_text, ratio, peak / 1024, note))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folixa", required=True)
    parser.add_argument("--lfconv", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    folixa, lfconv = os.path.abspath(options.folixa), os.path.abspath(options.lfconv)
    suite = Suite(folixa, lfconv, os.path.abspath(options.work), options.runs)

    suite.run("plain", [
        ("memchr converter", lfconv + " source.txt out.lf", "out.lf", True),
        ("cat of the output", "cat out.folixa > out.cat", "out.cat", True),
        ("unix2dos", "unix2dos -q -n source.txt out.u2d", "out.u2d", True),
        ("m4", "m4 -P m4defs.m4 m4.txt > out.m4", "out.m4", True),
        ("gpp", "gpp gpp.txt > out.gpp", "out.gpp", False),
    ])
    suite.run("dense", [
        ("cat of the output", "cat out.folixa > out.cat", "out.cat", True),
        ("m4", "m4 -P m4defs.m4 m4.txt > out.m4", "out.m4", True),
        ("gpp", "gpp gpp.txt > out.gpp", "out.gpp", False),
    ])
    for workload, macros in (("manymacros1k", 1000), ("manymacros10k", 10000), ("manymacros", 100000)):
        hash_size = 2 * macros + 1
        suite.run(workload, [("m4 -H", "m4 -P -H %d m4defs.m4 m4.txt > out.m4" % hash_size, "out.m4", True)])
        folder = suite.folder(workload)
        load = median_seconds(folder, {"load": "%s empty.txt macros.txt out.empty" % folixa},
                              options.runs, shell=False)["load"]
        suite.times[(workload, "load")] = load
    suite.run("deep", [
        ("m4", "m4 -P m4defs.m4 m4.txt > out.m4", "out.m4", True),
        ("gpp", "gpp gpp.txt > out.gpp", "out.gpp", False),
    ])
    suite.run("includes", [
        ("m4 undivert", "m4 -P m4undivert.txt > out.undivert", "out.undivert", True),
        ("m4 include", "m4 -P m4include.txt > out.include", "out.include", True),
    ])
    for workload in ("dense5", "dense10"):
        suite.run(workload, [])

    print("Machine: %d cores" % os.cpu_count())
    print()
    suite.print_table()
    print()
    print("Scaling")
    t = suite.times
    for workload, megabytes in (("dense5", 5), ("dense10", 10), ("dense", 20)):
        print("- %s: %.1f ms per MB" % (workload, 1000 * t[(workload, "folixa")] / megabytes))
    for workload in ("manymacros1k", "manymacros10k", "manymacros"):
        per = (t[(workload, "folixa")] - t[(workload, "load")]) / 1_000_000
        print("- %s: %.1f ns per invocation (load of the macro file %.3f s taken off)"
              % (workload, per * 1e9, t[(workload, "load")]))


if __name__ == "__main__":
    main()
