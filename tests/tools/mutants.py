#!/usr/bin/env python3
"""tests/tools/mutants.py [options] WORKTREE...: a mutation sample of src/.

Draws --count mutants (150) with --seed, each on a line of src/ taken at random in
proportion to lines (every line of code as likely as any other), with one of these operators
on it, taken at random among those that apply there:

  constant     an integer literal n becomes n + 1 (1 becomes 0), true and false swap
  relational   <, <=, >, >=, ==, != each become its neighbour (< and <=, == and !=, ...)
  arithmetic   + and - swap, * and / swap, % becomes *, += and -= swap, ++ and -- swap
  logical      && and || swap
  condition    the condition of an if or a while is negated
  statement    a call or an assignment that stands as a statement is removed (left as ";")

Only the files that the worktree's build compiles are drawn from (its ninja deps): a line of
another system's layer (files_windows.cpp) is never built here, and would survive unseen.
A mutant that does not compile is drawn again: the sample is of mutants the compiler takes.
(The build also makes the manual with the programs built: a failure there catches one.)
Each runs in a WORKTREE (a scratch git worktree of the branch, configured with the release
preset in WORKTREE/build, whose files this changes and puts back): the build, then every
test (ctest, stopping at the first failure). With several worktrees the mutants are shared
out among them, one at a time each. The table goes to --out (mutants.md) as each mutant
ends: caught (and by which test) or survived, for the survivors to be judged by hand.
--list only prints the sample; --only runs the mutants of those numbers again.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import threading
import time

OPERATORS = ["constant", "relational", "arithmetic", "logical", "condition", "statement"]

RELATIONAL = {" < ": " <= ", " <= ": " < ", " > ": " >= ", " >= ": " > ", " == ": " != ",
              " != ": " == "}
ARITHMETIC = {" + ": " - ", " - ": " + ", " * ": " / ", " / ": " * ", " % ": " * ",
              " += ": " -= ", " -= ": " += ", "++": "--", "--": "++"}
LOGICAL = {" && ": " || ", " || ": " && "}


def code_spans(line):
    """The parts of a line outside string and character literals and comments, as
    (start, end) pairs."""
    spans, start, k, quote = [], 0, 0, None
    while k < len(line):
        c = line[k]
        if quote:
            if c == "\\":
                k += 2
                continue
            if c == quote:
                quote, start = None, k + 1
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and k > 0 and line[k - 1].isalnum() and k + 1 < len(line) and line[k + 1].isalnum():
                k += 1
                continue
            spans.append((start, k))
            quote = c
        elif line.startswith("//", k):
            spans.append((start, k))
            return spans
        k += 1
    if not quote:
        spans.append((start, len(line)))
    return spans


def continues(previous):
    """Whether a line after `previous` goes on with its statement."""
    text = previous.split("//")[0].rstrip()
    return bool(text) and not text.endswith((";", "{", "}", ":")) and not text.lstrip().startswith("#")


def sites(line, continuation=False):
    """Every (operator, start, end, replacement) that applies to `line`, which goes on with
    the statement of the line before when `continuation`."""
    stripped = line.strip()
    if (not stripped or stripped.startswith(("//", "#", "*", "/*")) or "static_assert" in line
            or stripped.startswith(("namespace", "}  // namespace", "template", "using "))):
        return []
    found = []
    for begin, end in code_spans(line):
        part = line[begin:end]
        for m in re.finditer(r"(?<![\w.])(\d+)(?![\w.'])", part):
            value = int(m.group(1))
            found.append(("constant", begin + m.start(1), begin + m.end(1),
                          "0" if value == 1 else str(value + 1)))
        for m in re.finditer(r"\b(true|false)\b", part):
            found.append(("constant", begin + m.start(), begin + m.end(),
                          "false" if m.group(1) == "true" else "true"))
        for table, name in ((RELATIONAL, "relational"), (ARITHMETIC, "arithmetic"),
                            (LOGICAL, "logical")):
            for old, new in table.items():
                for m in re.finditer(re.escape(old), part):
                    at = begin + m.start()
                    if old in ("++", "--") and (line[at - 1:at] == old[0] or line[at + 2:at + 3] == old[0]):
                        continue
                    found.append((name, at, at + len(old), new))
    if continuation:
        return found
    m = re.match(r"^(\s*)(if|while) \((.*)\)( \{| return.*;| continue;| break;|)$", line)
    if m and m.group(3).count("(") == m.group(3).count(")"):
        condition_start = len(m.group(1)) + len(m.group(2)) + 2
        condition_end = condition_start + len(m.group(3))
        found.append(("condition", condition_start, condition_end, "!(" + m.group(3) + ")"))
    if (re.match(r"^\s*[\w:.\->\[\]*]+(\(.*\)|\s*[-+*/|&]?= .*|\+\+|--);$", line)
            and not re.match(r"^\s*(return|const|auto|static|constexpr|inline|using|typedef|delete|throw)\b", line)
            and not re.match(r"^\s*[\w:]+(<.*>)?\s+[\w*&]+\s*(=|\{|\()", line)
            and not re.search(r"\w[&*] \w|\bconst\b.*\)|[(,] *[\w:<>]+ \w+[,)]", line)):
        indent = len(line) - len(line.lstrip())
        found.append(("statement", indent, len(line), ";"))
    return found


def built_sources(tree):
    """The files of src/ that the build in tree/build compiles or includes, relative to tree."""
    deps = subprocess.run(["ninja", "-C", os.path.join(tree, "build"), "-t", "deps"],
                          capture_output=True, text=True, check=True).stdout
    src = os.path.join(os.path.realpath(tree), "src") + os.sep
    return {os.path.relpath(os.path.realpath(name), os.path.realpath(tree))
            for name in (line.strip() for line in deps.splitlines())
            if os.path.realpath(name).startswith(src)}


def source_lines(tree):
    lines = []
    built = built_sources(tree)
    for folder, _, files in os.walk(os.path.join(tree, "src")):
        for name in sorted(files):
            path = os.path.relpath(os.path.join(folder, name), tree)
            if name.endswith((".cpp", ".h")) and path in built:
                with open(os.path.join(tree, path), encoding="utf-8", errors="replace") as f:
                    previous = ""
                    for number, text in enumerate(f.read().split("\n"), 1):
                        lines.append((path, number, text, continues(previous)))
                        if text.strip() and not text.strip().startswith("//"):
                            previous = text
    lines.sort()
    return lines


def draw(tree, seed, count):
    """`count` mutants, in the order drawn."""
    rng = random.Random(seed)
    lines = source_lines(tree)
    sample, seen = [], set()
    while len(sample) < count:
        path, number, text, continuation = rng.choice(lines)
        here = sites(text, continuation)
        if not here:
            continue
        operator, start, end, new = rng.choice(here)
        if (path, number, start, operator) in seen:
            continue
        seen.add((path, number, start, operator))
        sample.append({"id": len(sample) + 1, "path": path, "line": number, "operator": operator,
                       "old": text, "new": text[:start] + new + text[end:]})
    return sample


def run(command, cwd, limit):
    try:
        done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=limit)
        return done.returncode, done.stdout + done.stderr
    except subprocess.TimeoutExpired as expired:
        return None, (expired.stdout or b"").decode(errors="replace") if isinstance(expired.stdout, bytes) else (expired.stdout or "")


def first_failure(output):
    for text in output.splitlines():
        m = re.match(r"\s*\d+ - (\S+) \((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted|Exception|.*)\)", text)
        if m:
            return m.group(1) + " (" + m.group(2) + ")"
    return "?"


def try_mutant(tree, mutant, jobs):
    path = os.path.join(tree, mutant["path"])
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        original = f.read()
    lines = original.split("\n")
    assert lines[mutant["line"] - 1] == mutant["old"], (mutant, lines[mutant["line"] - 1])
    lines[mutant["line"] - 1] = mutant["new"]
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines))
    try:
        status, output = run(["cmake", "--build", "build", "-j", str(jobs)], tree, 1800)
        if status != 0:
            # The build also runs the programs (the manual is made with folixa): a step other
            # than a compilation that fails has caught the mutant.
            failed = re.findall(r"^FAILED: (\S+)", output, re.M)
            if failed and not any(target.endswith(".o") for target in failed):
                return "caught", "the build: " + failed[0]
            errors = re.findall(r"error: (.*)", output)
            return "no build", errors[0][:80] if errors else ""
        status, output = run(["ctest", "--test-dir", "build", "-j", str(jobs), "--timeout", "300",
                              "--stop-on-failure"], tree, 3600)
        if status is None:
            return "caught", "the whole run's time limit"
        return ("survived", "") if status == 0 else ("caught", first_failure(output))
    finally:
        with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(original)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("trees", nargs="+", metavar="WORKTREE")
    parser.add_argument("--seed", type=int, default=25)
    parser.add_argument("--count", type=int, default=150)
    parser.add_argument("--jobs", type=int, default=4, help="build and test jobs in each worktree")
    parser.add_argument("--out", default="mutants.md")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--only", default="", help="comma-separated mutant numbers")
    args = parser.parse_args()
    trees = [os.path.abspath(tree) for tree in args.trees]

    # Drawn from the first worktree, three times as many as wanted: those that do not build
    # give their place to the next ones drawn.
    candidates = draw(trees[0], args.seed, args.count * 3)
    if args.list:
        for m in candidates[:args.count]:
            print(f"{m['id']:3} {m['path']}:{m['line']} {m['operator']}\n    - {m['old'].strip()}\n    + {m['new'].strip()}")
        return
    if args.only:
        wanted = {int(n) for n in args.only.split(",")}
        candidates = [m for m in candidates if m["id"] in wanted]

    lock = threading.Lock()
    results = []
    running = [0]

    def worker(tree):
        while True:
            with lock:
                built = sum(m["verdict"] != "no build" for m in results)
                if not candidates or (not args.only and built + running[0] >= args.count):
                    if running[0] == 0 or not candidates:
                        return
                    mutant = None
                else:
                    mutant = candidates.pop(0)
                    running[0] += 1
            if mutant is None:
                time.sleep(5)
                continue
            started = time.time()
            verdict, by = try_mutant(tree, mutant, args.jobs)
            with lock:
                running[0] -= 1
                mutant.update(verdict=verdict, by=by, seconds=round(time.time() - started))
                results.append(mutant)
                print(f"{mutant['id']:3} {verdict:9} {mutant['path']}:{mutant['line']} "
                      f"{mutant['operator']} {by}", flush=True)
                write_table(args.out, results)

    threads = [threading.Thread(target=worker, args=(tree,)) for tree in trees]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    built = [m for m in results if m["verdict"] != "no build"]
    caught = sum(m["verdict"] == "caught" for m in built)
    print(f"{len(built)} mutants built, {caught} caught, {len(built) - caught} survived, "
          f"{len(results) - len(built)} did not build")


def write_table(out, results):
    rows = sorted(results, key=lambda m: m["id"])
    with open(out, "w") as f:
        f.write("| # | place | operator | was | now | verdict | by |\n|---|---|---|---|---|---|---|\n")
        for m in rows:
            cell = lambda text: "`" + text.strip().replace("|", "\\|").replace("`", "'") + "`"
            f.write(f"| {m['id']} | {m['path']}:{m['line']} | {m['operator']} | {cell(m['old'])} | "
                    f"{cell(m['new'])} | {m['verdict']} | {m['by']} |\n")


if __name__ == "__main__":
    sys.exit(main())
