#!/usr/bin/python3
"""Interleaved pairs: runs command A and command B one after the other, N
times (A first in odd pairs, B first in even ones, so that a drift of the
machine weighs on both alike), each run timed by hyperfine alone (one run,
after its own prepare command), and gives B's time against A's in each pair:
the median ratio and the smallest and largest, with the medians of both.

    pairs.py [--pairs N] [--json FILE] NAME  A-CMD  B-CMD  [A-PREPARE  B-PREPARE]

One line: NAME, B/A median (min to max, N pairs), A's and B's medians in
seconds, and B/A of user CPU time (median, min to max). With --json, the same as a JSON line appended to FILE.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile


def timed(cmd, prepare, out):
    args = ["hyperfine", "--runs", "1", "--style", "none", "--export-json", out]
    if prepare:
        args += ["--prepare", prepare]
    subprocess.run(args + [cmd], check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        r = json.load(f)["results"][0]
    return r["mean"], r["user"]


def main():
    argv = sys.argv[1:]
    pairs, log = 7, None
    while argv and argv[0].startswith("--"):
        if argv[0] == "--pairs":
            pairs = int(argv[1])
        elif argv[0] == "--json":
            log = argv[1]
        else:
            sys.exit(__doc__)
        argv = argv[2:]
    if len(argv) not in (3, 5):
        sys.exit(__doc__)
    name, a, b = argv[:3]
    prep = argv[3:5] if len(argv) == 5 else ["", ""]
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "run.json")
        timed(a, prep[0], out)  # one of each first, not counted
        timed(b, prep[1], out)
        ta, tb = [], []
        for i in range(pairs):
            order = [(a, prep[0], ta), (b, prep[1], tb)]
            for cmd, p, into in order if i % 2 == 0 else order[::-1]:
                into.append(timed(cmd, p, out))
    ratios = sorted(y[0] / x[0] for x, y in zip(ta, tb))
    users = sorted(y[1] / max(x[1], 1e-6) for x, y in zip(ta, tb))
    r = {"name": name, "pairs": pairs, "median": statistics.median(ratios), "min": ratios[0],
         "max": ratios[-1], "a": statistics.median(t[0] for t in ta), "b": statistics.median(t[0] for t in tb),
         "user": statistics.median(users), "user_min": users[0], "user_max": users[-1]}
    print("%-52s %6.2f (%.2f to %.2f, %d pairs)   A %.3f s, B %.3f s; user CPU %.1f (%.1f to %.1f)"
          % (name, r["median"], r["min"], r["max"], pairs, r["a"], r["b"], r["user"], r["user_min"], r["user_max"]))
    if log:
        with open(log, "a") as f:
            f.write(json.dumps(r) + "\n")


main()
