#!/usr/bin/env python3
"""Times folixa against its peers on generated workloads and prints one table.

Every peer is given input that does the same work, and its output is compared with
folixa's before any time is quoted. Whole processes are timed with hyperfine (one warm-up,
medians of several runs); peak memory is folixa's maximum resident set size. The site is
built by make with bench/site.mk, once with folixa-deps and once with pagecopy, the least a
process per page can cost."""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate  # noqa: E402


SITE_MAKEFILE = os.path.join(HERE, "site.mk")


# Every command's runs are split into this many rounds at most; each round times every
# command of a comparison in turn.
ROUNDS = 5


def hyperfine_times(folder, commands, runs, shell=True, warmup=1, prepare=None, failing=False):
    """{name: command} -> {name: [seconds of each run]}, timed by hyperfine in `folder`.
    Commands without shell syntax run without a shell (their output is discarded); `prepare`
    runs before every run of every command; `failing` commands may end with a status other
    than 0."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as report:
        path = report.name
    args = ["hyperfine", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
            "--export-json", path] + ([] if shell else ["-N"]) + (["-i"] if failing else [])
    if prepare:
        args += ["--prepare", prepare]
    for name, command in commands.items():
        args += ["--command-name", name, command]
    subprocess.run(args, cwd=folder, check=True, stdout=subprocess.DEVNULL)
    with open(path) as report:
        results = json.load(report)["results"]
    os.unlink(path)
    return {r["command"]: r["times"] for r in results}


def side_by_side(jobs, runs):
    """jobs: [(folder, {name: command}, hyperfine_times options)] -> {name: median seconds}.
    The runs are made in rounds, and each round times every job in turn, in the opposite
    order on the next round: a machine that is busier at one moment than at another then
    weighs on every command alike, and the ratio of two rows compares them as measured side
    by side, not minutes apart."""
    rounds = max(1, min(ROUNDS, runs // 2))
    per_round = max(2, -(-runs // rounds))
    samples = {}
    for round_number in range(rounds):
        backwards = round_number % 2 == 1
        for folder, commands, options in (reversed(jobs) if backwards else jobs):
            ordered = dict(reversed(commands.items())) if backwards else commands
            for name, times in hyperfine_times(folder, ordered, per_round, **options).items():
                samples.setdefault(name, []).extend(times)
    return {name: statistics.median(times) for name, times in samples.items()}


def median_seconds(folder, commands, runs, **options):
    """{name: command} -> {name: median seconds}, the commands timed side by side."""
    return side_by_side([(folder, commands, options)], runs)


def peak_kb(folder, command, failing=False):
    """Maximum resident set size, by GNU time: a child forked from this Python process
    would count the interpreter's own memory."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command.split(), cwd=folder,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=not failing,
                            text=True)
    return int(result.stderr.strip().splitlines()[-1])


def duration(seconds):
    return "%.3f ms" % (seconds * 1000) if seconds < 0.1 else "%.3f s" % seconds


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def same_output(folder, reference, other, line_ends_only=False):
    a, b = read(folder, reference), read(folder, other)
    if line_ends_only:  # gpp writes LF line ends whatever it reads
        a = a.replace(b"\r\n", b"\n")
    return a == b


class Suite:
    def __init__(self, folixa, folixa_deps, folixa_check, lfconv, pagecopy, work, runs):
        self.folixa, self.folixa_deps, self.lfconv, self.pagecopy = folixa, folixa_deps, lfconv, pagecopy
        self.folixa_check = folixa_check
        self.work, self.runs = work, runs
        self.rows = []      # (workload, folixa s or None, peer, peer s or None, note, folixa peak KB or None)
        self.times = {}     # (workload, tool) -> seconds
        self.peaks = {}     # workload -> folixa's peak KB

    def folder(self, workload):
        """The workload's folder, generated when it has not been generated completely."""
        path = os.path.join(self.work, workload)
        stamp = os.path.join(path, ".generated")
        if not os.path.exists(stamp):
            os.makedirs(path, exist_ok=True)
            generate.WORKLOADS[workload](path)
            open(stamp, "w").close()
        return path

    def run(self, workload, peers, source="source.txt", label=None, output="out.folixa"):
        """peers: [(name, command, output file, exact)]; folixa writes `output`, the reference.
        The rows and times are filed under `label` (the workload by default)."""
        return self.run_together([(workload, peers, source, label, output)])[label or workload]

    def run_together(self, cases):
        """Several runs' cases, (workload, peers, source, label, output) as run() takes them,
        each checked on its own and all timed side by side: rows that a target compares
        with each other are measured in the same rounds. -> {label: {tool: seconds}}."""
        jobs, checked = [], []
        for workload, peers, source, label, output in cases:
            label = label or workload
            folder = self.folder(workload)
            folixa = "%s %s macros.txt %s" % (self.folixa, source, output)
            subprocess.run(folixa, shell=True, cwd=folder, check=True, stdout=subprocess.DEVNULL)
            notes = {}
            for name, command, peer_output, exact in peers:
                subprocess.run(command, shell=True, cwd=folder, check=False,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if not os.path.exists(os.path.join(folder, peer_output)) or not same_output(
                        folder, output, peer_output, line_ends_only=not exact):
                    notes[name] = "different output: not timed"
                elif not exact:
                    notes[name] = "same text, LF line ends"
            jobs.append((folder, {label + "|folixa": folixa}, {"shell": False}))
            timed = {label + "|" + n: c for n, c, _, _ in peers if not notes.get(n, "").startswith("diff")}
            if timed:
                jobs.append((folder, timed, {}))
            checked.append((label, folder, folixa, peers, notes))
        measured = side_by_side(jobs, self.runs)
        results = {}
        for label, folder, folixa, peers, notes in checked:
            times = {key.split("|", 1)[1]: seconds for key, seconds in measured.items()
                     if key.split("|", 1)[0] == label}
            peak = peak_kb(folder, folixa)
            self.peaks[label] = peak
            for tool, seconds in times.items():
                self.times[(label, tool)] = seconds
            for name, _, _, _ in peers:
                self.rows.append((label, times["folixa"], name, times.get(name), notes.get(name, ""), peak))
            if not peers:
                self.rows.append((label, times["folixa"], "", None, "", peak))
            results[label] = times
        return results

    def startup(self, runs=300):
        """One tiny page through folixa and through pagecopy, side by side. pagecopy's page is
        its source, unchanged: that, and its rule, is what is checked before timing it."""
        folder = self.folder("startup")
        folixa = "%s source.txt macros.txt out.folixa" % self.folixa
        copy = "%s source.txt macros.txt out.pagecopy" % self.pagecopy
        subprocess.run(folixa.split(), cwd=folder, check=True, stdout=subprocess.DEVNULL)
        rule = subprocess.run(copy.split(), cwd=folder, stdout=subprocess.PIPE).stdout
        commands = {"folixa": folixa}
        note = "copy of the source and its rule"
        if rule == b"out.pagecopy: source.txt macros.txt\n" and same_output(folder, "source.txt", "out.pagecopy"):
            commands["pagecopy"] = copy
        else:
            note = "wrong copy or rule: not timed"
        times = median_seconds(folder, commands, runs, shell=False, warmup=20)
        peak = peak_kb(folder, folixa)
        label = "startup (%d B page, %d runs)" % (os.path.getsize(os.path.join(folder, "source.txt")), runs)
        for tool, seconds in times.items():
            self.times[("startup", tool)] = seconds
        self.rows.append((label, times["folixa"], "pagecopy", times.get("pagecopy"), note, peak))

    def windows(self, folixa_exe, wine_run, prefix, runs=50):
        """folixa.exe, the Windows build, under Wine on the start-up page, against the Linux
        build on the same page (the page must be the same bytes), and its size stripped."""
        folder = self.folder("startup")
        wine = "%s %s %s source.txt macros.txt out.wine" % (wine_run, prefix, folixa_exe)
        subprocess.run(wine.split(), cwd=folder, check=True, stdout=subprocess.DEVNULL)
        if not same_output(folder, "out.folixa", "out.wine"):
            self.rows.append(("windows start-up under Wine", None, "", None, "a page other than Linux's: not timed", None))
            return
        times = median_seconds(folder, {"folixa.exe": wine, "folixa": "%s source.txt macros.txt out.folixa" % self.folixa},
                               runs, shell=False, warmup=5)
        self.times[("windows", "startup")] = times["folixa.exe"]
        self.rows.append(("windows start-up under Wine (folixa.exe, %d runs)" % runs, times["folixa.exe"],
                          "folixa on Linux", times["folixa"], "the same page", None))
        with tempfile.TemporaryDirectory() as scratch:
            stripped = os.path.join(scratch, "folixa.exe")
            subprocess.run(["x86_64-w64-mingw32-strip", "-o", stripped, folixa_exe], check=True)
            size = os.path.getsize(stripped)
        self.times[("windows", "size")] = size
        self.rows.append(("windows folixa.exe size, stripped", None, "", None, "%d KB (%d bytes)" % (size // 1024, size), None))

    def site(self):
        """The generated site built from scratch by make -j with bench/site.mk, with
        folixa-deps and with pagecopy, then rebuilt with nothing changed. Checked first: both
        builds write every page and leave nothing to do (make -q), folixa-deps's sample page
        is what folixa writes for it and its rule names the page's fragment, and pagecopy's
        sample page is its source."""
        folder = self.folder("site")
        jobs = len(os.sched_getaffinity(0))
        pages = sorted(os.listdir(os.path.join(folder, "paginas")))
        sample = pages[len(pages) // 2][:-len(".txt")]
        builds = {"folixa-deps": (self.folixa_deps, "salida-folixa"),
                  "pagecopy": (self.pagecopy, "salida-pagecopy")}
        makes, notes = {}, {}
        for name, (command, out) in builds.items():
            makes[name] = "make -f %s -j%d PAGE=%s OUT=%s" % (SITE_MAKEFILE, jobs, command, out)
            shutil.rmtree(os.path.join(folder, out), ignore_errors=True)
            subprocess.run(makes[name].split(), cwd=folder, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            written = [f for f in os.listdir(os.path.join(folder, out)) if f.endswith(".html")] \
                if os.path.isdir(os.path.join(folder, out)) else []
            up_to_date = subprocess.run(makes[name].split() + ["-q"], cwd=folder,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
            page = os.path.join(out, sample + ".html")
            if len(written) != len(pages):
                notes[name] = "%d pages of %d written%s: not timed" % (
                    len(written), len(pages), " (it must write the page)" if not written else "")
            elif not up_to_date:
                notes[name] = "make -q: not up to date after the build: not timed"
            elif name == "pagecopy" and not same_output(folder, os.path.join("paginas", sample + ".txt"), page):
                notes[name] = "the sample page is not a copy: not timed"
            elif name == "folixa-deps":
                subprocess.run([self.folixa, "paginas/%s.txt" % sample, "macros.txt", "sample.folixa"],
                               cwd=folder, check=True, stdout=subprocess.DEVNULL)
                fragment = re.search(rb"@fichero\{([^}]*)\}", read(folder, "paginas/%s.txt" % sample))
                rule = "%s: paginas/%s.txt macros.txt %s" % (page, sample, fragment.group(1).decode())
                if not same_output(folder, "sample.folixa", page):
                    notes[name] = "the sample page differs from folixa's: not timed"
                elif read(folder, os.path.join(out, sample + ".d")).decode().splitlines()[:1] != [rule]:
                    notes[name] = "the sample rule is not `%s`: not timed" % rule
        timed = [name for name in builds if name not in notes]
        scratch, noop = {}, {}
        if timed:
            # Each build has its own preparation: its output folder removed. The last run of
            # each left it complete, for the rebuild with nothing to do.
            scratch = side_by_side([(folder, {name: makes[name]},
                                     {"shell": False, "prepare": "rm -rf %s" % builds[name][1]})
                                    for name in timed], self.runs)
            noop = median_seconds(folder, {name: makes[name] for name in timed}, self.runs, shell=False)
        for kind, times in (("site", scratch), ("site no-op", noop)):
            for name, seconds in times.items():
                self.times[(kind, name)] = seconds
        label = "site ({:,} pages, make -j{})".format(len(pages), jobs)
        mine = notes.get("folixa-deps", "")
        theirs = notes.get("pagecopy", "")
        note = "; ".join(n for n in ("folixa-deps: " + mine if mine else "",
                                     "pagecopy: " + theirs if theirs else "") if n)
        self.rows.append((label, scratch.get("folixa-deps"), "pagecopy", scratch.get("pagecopy"),
                          note or "every page written, sample checked", None))
        self.rows.append(("site no-op rebuild", noop.get("folixa-deps"), "pagecopy",
                          noop.get("pagecopy"), note or "make -q: up to date", None))

    def serve(self, folixa_serve, example, runs=20):
        """folixa-serve's share of the edit loop in headless Chromium (bench/serve_bench.mjs):
        from the save of a fragment to the reloaded page showing it, less the build command's
        time, on the example site (make all check) and on the 10,000-page site (a fragment
        that 500 pages include); then its CPU time over 10 s idle with the page open."""
        site = self.folder("site")
        copy = os.path.join(self.work, "serve-example")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(example, copy, ignore=shutil.ignore_patterns("salida*", "build.ninja", ".ninja_*"))
        jobs = len(os.sched_getaffinity(0))
        cases = [
            ("example site", copy, "index.html", "fragmentos/novedades.html",
             ["make", "all", "check", "OUT=salida-serve", "FOLIXA_DEPS=" + self.folixa_deps,
              "FOLIXA_CHECK=" + self.folixa_check]),
            ("site ({:,} pages), fragment in 500".format(len(os.listdir(os.path.join(site, "paginas")))),
             site, "p00000.html", "fragmentos/f00.html",
             ["make", "-f", SITE_MAKEFILE, "-j%d" % jobs, "PAGE=" + self.folixa_deps, "OUT=salida-serve"]),
        ]
        script = os.path.join(HERE, "serve_bench.mjs")
        for label, folder, page, fragment, command in cases:
            result = subprocess.run(["node", script, folixa_serve, folder, page, fragment, str(runs), "--"]
                                    + command, stdout=subprocess.PIPE, text=True)
            try:
                measured = json.loads(result.stdout.strip().splitlines()[-1])
            except (ValueError, IndexError):
                measured = {"skipped": "the measure failed (status %d)" % result.returncode}
            name = "serve: " + label
            if "skipped" in measured:
                self.rows.append((name + ", p95 share", None, "", None, measured["skipped"], None))
                continue
            shares = sorted(measured["shares"])
            p95 = shares[min(len(shares) - 1, int(round(0.95 * (len(shares) - 1))))]
            median = shares[len(shares) // 2]
            build = sorted(measured["builds"])[len(shares) // 2]
            self.times[(name, "p95")] = p95
            self.times[(name, "idle")] = measured["idle_cpu_10s"]
            self.rows.append((name + ", p95 share (%d saves)" % len(shares), p95, "", None,
                              "median %s; the build itself %s (median), not counted; idle CPU %.2f s in 10 s"
                              % (duration(median), duration(build), measured["idle_cpu_10s"]), None))

    def check(self, workload):
        """folixa-check on a workload's page against folixa expanding it: the page checks
        clean, so the check prints nothing and all of its time is checking."""
        folder = self.folder(workload)
        check = "%s macros.txt source.txt" % self.folixa_check
        result = subprocess.run(check.split(), cwd=folder, stdout=subprocess.PIPE)
        note = ""
        commands = {"folixa": "%s source.txt macros.txt out.folixa" % self.folixa}
        if result.returncode == 0 and not result.stdout:
            commands["folixa-check"] = check
        else:
            note = "the page does not check clean: not timed"
        times = median_seconds(folder, commands, self.runs, shell=False)
        label = "check " + workload
        for tool, seconds in times.items():
            self.times[(label, tool)] = seconds
        self.rows.append((label, times["folixa"], "folixa-check", times.get("folixa-check"), note, None))

    def check_scaling(self):
        """folixa-check on each case of generate.CHECK_SCALING at a size and at four times it:
        its time and peak memory per MB of input (macro file and page), beside folixa expanding
        the same page."""
        for case in generate.CHECK_SCALING:
            per_mb = {}
            for scale in ("1x", "4x"):
                workload = "check-%s-%s" % (case, scale)
                folder = self.folder(workload)
                megabytes = sum(os.path.getsize(os.path.join(folder, name))
                                for name in ("macros.txt", "page.txt")) / (1 << 20)
                command = "%s macros.txt page.txt" % self.folixa_check
                times = median_seconds(folder, {
                    "folixa": "%s page.txt macros.txt out.folixa" % self.folixa,
                    "folixa-check": command}, self.runs, shell=False, failing=True)
                seconds = times["folixa-check"]
                peak = peak_kb(folder, command, failing=True)
                per_mb[scale] = (seconds / megabytes, peak / 1024 / megabytes)
                self.rows.append(("check %s, %s (%.2f MB)" % (case, scale, megabytes), times["folixa"],
                                  "folixa-check", seconds, "folixa-check %.1f MB peak" % (peak / 1024),
                                  None))
            self.times[("check scaling " + case, "time")] = per_mb["4x"][0] / per_mb["1x"][0]
            self.times[("check scaling " + case, "memory")] = per_mb["4x"][1] / per_mb["1x"][1]

    def check_similar(self):
        """folixa-check on macros whose names share long runs and a page of as many unknown
        names (generate.check_similar), at each size of generate.CHECK_SIMILAR, beside folixa
        on the same page: every unknown name is looked up for a suggestion. The time per
        unknown name must stay flat."""
        per_name = {}
        measured = side_by_side([(self.folder("check-similar-%d" % names), {
            "folixa %d" % names: "%s source.txt macros.txt out.folixa" % self.folixa,
            "folixa-check %d" % names: "%s macros.txt source.txt" % self.folixa_check},
            {"shell": False}) for names in generate.CHECK_SIMILAR], self.runs)
        for names in generate.CHECK_SIMILAR:
            times = {tool: measured["%s %d" % (tool, names)] for tool in ("folixa", "folixa-check")}
            per_name[names] = times["folixa-check"] / names
            self.times[("check similar %d" % names, "folixa-check")] = times["folixa-check"]
            self.rows.append(("check similar names ({:,} macros, {:,} unknown)".format(names, names),
                              times["folixa"], "folixa-check", times["folixa-check"],
                              "%.2f us per unknown name" % (per_name[names] * 1e6), None))
        self.times[("check similar", "flat")] = per_name[max(per_name)] / per_name[min(per_name)]

    def print_table(self):
        print("| workload | folixa median | peer | peer median | peer / folixa | folixa peak memory | note |")
        print("|---|---|---|---|---|---|---|")
        for workload, mine, peer, theirs, note, peak in self.rows:
            ratio = "%.2f" % (theirs / mine) if theirs and mine else ""
            mine_text = duration(mine) if mine else "not timed"
            theirs_text = duration(theirs) if theirs else ""
            peak_text = "%.1f MB" % (peak / 1024) if peak else ""
            print("| %s | %s | %s | %s | %s | %s | %s |"
                  % (workload, mine_text, peer, theirs_text, ratio, peak_text, note))


def targets(suite, folders):
    """The figures that the speed targets are stated in: (text, value, bound, at most?)."""
    t, peaks = suite.times, suite.peaks

    def ratio(a, b):
        return t[a] / t[b] if a in t and b in t else None

    def per_invocation(workload):
        if (workload, "folixa") not in t or (workload, "load") not in t:
            return None
        return (t[(workload, "folixa")] - t[(workload, "load")]) / 1_000_000

    rows = [
        ("start-up, tiny page: folixa / pagecopy", ratio(("startup", "folixa"), ("startup", "pagecopy")), 1.15, True),
        ("site, make -j: folixa-deps / pagecopy", ratio(("site", "folixa-deps"), ("site", "pagecopy")), 1.3, True),
        ("site, no-op rebuild (folixa-deps), seconds", t.get(("site no-op", "folixa-deps")), 1.0, True),
        ("plain: folixa / cat of the output to a file", ratio(("plain", "folixa"), ("plain", "cat of the output")), 1.15, True),
    ]
    if "plain" in peaks:
        source = os.path.getsize(os.path.join(folders["plain"], "source.txt"))
        rows.append(("plain: peak memory minus source size, MB", (peaks["plain"] * 1024 - source) / (1 << 20), 16, True))
    rows += [
        ("dense: m4 / folixa", ratio(("dense", "m4"), ("dense", "folixa")), 16, False),
        ("dense: gpp / folixa", ratio(("dense", "gpp"), ("dense", "folixa")), 20, False),
        ("dense: folixa / cat of the output", ratio(("dense", "folixa"), ("dense", "cat of the output")), 2.5, True),
        ("manymacros (100,000): m4 -H / folixa", ratio(("manymacros", "m4 -H"), ("manymacros", "folixa")), 6, False),
    ]
    big, small = per_invocation("manymacros"), per_invocation("manymacros1k")
    rows += [
        ("one invocation at 100,000 macros / at 1,000, load taken off",
         big / small if big and small else None, 1.5, True),
        ("load of 100,000 macros: m4 -H / folixa", ratio(("manymacros load", "m4 -H"), ("manymacros load", "folixa")), 6, False),
        ("deep: m4 / folixa", ratio(("deep", "m4"), ("deep", "folixa")), 6, False),
        ("includes: m4 undivert / folixa", ratio(("includes", "m4 undivert"), ("includes", "folixa")), 5, False),
        ("includes: folixa / cat of the output", ratio(("includes", "folixa"), ("includes", "cat of the output")), 2, True),
        ("check dense: folixa-check / folixa", ratio(("check dense", "folixa-check"), ("check dense", "folixa")), 2, True),
        ("check manymacros: folixa-check / folixa",
         ratio(("check manymacros", "folixa-check"), ("check manymacros", "folixa")), 2, True),
    ]
    rows.append(("check similar names (16,000 and 16,000): folixa-check, seconds",
                 t.get(("check similar 16000", "folixa-check")), 0.5, True))
    rows.append(("check similar names: time per unknown name at 64,000 / at 4,000",
                 t.get(("check similar", "flat")), 1.5, True))
    for case in generate.CHECK_SCALING:
        for kind in ("time", "memory"):
            rows.append(("check %s: %s per MB at four times the size / at the size" % (case, kind),
                         t.get(("check scaling " + case, kind)), 1.5, True))
    for name in [n for (n, kind) in t if kind == "p95"]:
        rows.append(("%s: save to reloaded page less the build, p95, seconds" % name, t[(name, "p95")], 0.25, True))
        rows.append(("%s: CPU idle over 10 s, seconds" % name, t[(name, "idle")], 0.05, True))
    per_mb = [t[(w, "folixa")] / mb for w, mb in (("dense5", 5), ("dense10", 10), ("dense", 20)) if (w, "folixa") in t]
    rows.append(("dense time per MB, 5 to 20 MB: slowest / fastest",
                 max(per_mb) / min(per_mb) if len(per_mb) == 3 else None, 1.15, True))
    return rows


GROUPS = ("plain", "dense", "manymacros", "deep", "includes", "scaling", "startup", "windows", "site",
          "check", "checkscale", "checksimilar", "serve")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folixa", required=True)
    parser.add_argument("--folixa-deps", required=True)
    parser.add_argument("--folixa-check", required=True)
    parser.add_argument("--folixa-serve", required=True)
    parser.add_argument("--example", required=True, help="the example site (examples/sitio)")
    parser.add_argument("--lfconv", required=True)
    parser.add_argument("--pagecopy", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--folixa-exe", help="folixa.exe of the Windows build, run under Wine")
    parser.add_argument("--wine-run", help="tests/tools/wine_run.sh, which runs it")
    parser.add_argument("--only", default=",".join(GROUPS),
                        help="the workloads to run, comma-separated, of: " + " ".join(GROUPS))
    options = parser.parse_args()
    only = set(options.only.split(","))
    if only - set(GROUPS):
        parser.error("unknown workloads: " + " ".join(sorted(only - set(GROUPS))))
    folixa, lfconv = os.path.abspath(options.folixa), os.path.abspath(options.lfconv)
    suite = Suite(folixa, os.path.abspath(options.folixa_deps), os.path.abspath(options.folixa_check), lfconv,
                  os.path.abspath(options.pagecopy),
                  os.path.abspath(options.work), options.runs)

    if "plain" in only:
        suite.run("plain", [
            ("memchr converter", lfconv + " source.txt out.lf", "out.lf", True),
            ("cat of the output", "cat out.folixa > out.cat", "out.cat", True),
            ("unix2dos", "unix2dos -q -n source.txt out.u2d", "out.u2d", True),
            ("m4", "m4 -P m4defs.m4 m4.txt > out.m4", "out.m4", True),
            ("gpp", "gpp gpp.txt > out.gpp", "out.gpp", False),
        ])
    if "dense" in only:
        suite.run("dense", [
            ("cat of the output", "cat out.folixa > out.cat", "out.cat", True),
            ("m4", "m4 -P m4defs.m4 m4.txt > out.m4", "out.m4", True),
            ("gpp", "gpp gpp.txt > out.gpp", "out.gpp", False),
        ])
    if "manymacros" in only:
        # The pages and their loads alone side by side: one invocation's cost is a page's time
        # less its load, compared between the sizes. m4 reads the same definitions, and at
        # 100,000 macros its load is a row of its own too.
        cases = []
        for workload, macros in (("manymacros1k", 1000), ("manymacros10k", 10000), ("manymacros", 100000)):
            hash_size = 2 * macros + 1
            cases.append((workload, [("m4 -H", "m4 -P -H %d m4defs.m4 m4.txt > out.m4" % hash_size, "out.m4", True)],
                          "source.txt", None, "out.folixa"))
            load_peers = [("m4 -H", "m4 -P -H %d m4defs.m4 > out.m4load" % hash_size, "out.m4load", True)] \
                if macros == 100000 else []
            cases.append((workload, load_peers, "empty.txt", "%s load" % workload, "out.empty"))
        measured = suite.run_together(cases)
        for workload in ("manymacros1k", "manymacros10k", "manymacros"):
            suite.times[(workload, "load")] = measured["%s load" % workload]["folixa"]
    if "deep" in only:
        suite.run("deep", [
            ("m4", "m4 -P m4defs.m4 m4.txt > out.m4", "out.m4", True),
            ("gpp", "gpp gpp.txt > out.gpp", "out.gpp", False),
        ])
    if "includes" in only:
        suite.run("includes", [
            ("m4 undivert", "m4 -P m4undivert.txt > out.undivert", "out.undivert", True),
            ("m4 include", "m4 -P m4include.txt > out.include", "out.include", True),
            ("cat of the output", "cat out.folixa > out.cat", "out.cat", True),
        ])
    if "scaling" in only:
        for workload in ("dense5", "dense10"):
            suite.run(workload, [("cat of the output", "cat out.folixa > out.cat", "out.cat", True)])
    if "startup" in only or "windows" in only:
        suite.startup()
    if "windows" in only and options.folixa_exe:
        suite.windows(os.path.abspath(options.folixa_exe), os.path.abspath(options.wine_run),
                      os.path.join(os.path.abspath(options.work), "wine"))
    if "site" in only:
        suite.site()
    if "check" in only:
        suite.check("dense")
        suite.check("manymacros")
    if "checkscale" in only:
        suite.check_scaling()
    if "checksimilar" in only:
        suite.check_similar()
    if "serve" in only:
        suite.serve(os.path.abspath(options.folixa_serve), os.path.abspath(options.example))

    print("Machine: %d cores (%d available to make -j)" % (os.cpu_count(), len(os.sched_getaffinity(0))))
    print()
    suite.print_table()
    print()
    print("Scaling")
    t = suite.times
    for workload, megabytes in (("dense5", 5), ("dense10", 10), ("dense", 20)):
        if (workload, "folixa") in t:
            print("- %s: %.1f ms per MB" % (workload, 1000 * t[(workload, "folixa")] / megabytes))
    for workload in ("manymacros1k", "manymacros10k", "manymacros"):
        if (workload, "load") in t:
            per = (t[(workload, "folixa")] - t[(workload, "load")]) / 1_000_000
            print("- %s: %.1f ns per invocation (load of the macro file %.4f s taken off)"
                  % (workload, per * 1e9, t[(workload, "load")]))
    print()
    print("Targets")
    folders = {w: os.path.join(suite.work, w) for w in ("plain",)}
    for text, value, bound, at_most in targets(suite, folders):
        if value is None:
            print("- %s: not measured" % text)
        else:
            met = value <= bound if at_most else value >= bound
            print("- %s: %.2f (%s %g): %s" % (text, value, "at most" if at_most else "at least", bound,
                                             "met" if met else "missed"))


if __name__ == "__main__":
    main()
