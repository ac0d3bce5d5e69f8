#!/usr/bin/env python3
"""Two builds of KAP side by side: for each case an old kap, a new kap and
the floor run in turn, round after round (a warm-up round first, `sync`
before every run, as bench.py measures), and the table gives each one's CPU
time (user + system from wait4, the least of the runs) with old / floor and
new / floor. Both programs must write the same bytes (each runs once more after the
rounds, and the two files are compared); a case where they do not fails the
run.

    bench/compare.py --old OLD/kap --new build-bench/kap --floor build-bench/floor --cases 1,4,6

The floor is built by bench/run (build-bench/floor); the old program is any
other build, e.g. of a `git worktree` of the commit to compare with.

With --check, the documents of bench.py's `--check` table instead: each
one's `kap --check` by the old and the new program, and its conversion
where the table has one, in turn round after round, with each check's
time against its own program's conversion (the table's goal is 5 ×). The
two checks must report the same bytes, on standard output and standard
error, with the same exit code.

    bench/compare.py --old OLD/kap --new build-bench/kap --check
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

EXTRA = {
    # Documents of the pathological rows, by name.
    "self": lambda folder: bench.write_self_include(folder, "self", 1000),
    "size": lambda folder: bench.write_size_steps(folder, "size", 1000000),
}


def document(case, folder, scale):
    if case in EXTRA:
        made = EXTRA[case](folder)
        return dict(title=case, source=made[0], output=made[1], mode=None, file=None)
    return bench.case_document(case, folder, scale)


def compare_checks(old, new, rounds, scale):
    print(f"load average {os.getloadavg()[0]:.1f}; CPU least of {rounds} rounds")
    print("| document | old `--check` | new `--check` | old conversion | new conversion "
          "| old check / conversion | new check / conversion | new / old check |")
    print("|---|---|---|---|---|---|---|---|")
    folder = tempfile.mkdtemp(prefix="kap-compare-")
    try:
        for title, source, output, _ in bench.check_documents(folder, scale):
            checks = [bench.Command(name, [program, "--check", source], None)
                      for name, program in (("old check", old), ("new check", new))]
            for c in checks:
                c.exit_codes = (0, 1)  # warnings are what these documents are for
            conversions = [bench.Command(name, [program, source], output)
                           for name, program in (("old", old), ("new", new))] if output else []
            bench.measure(checks + conversions, rounds)
            first, second = ((r.returncode, r.stdout, r.stderr)
                             for r in (subprocess.run(c.argv, capture_output=True) for c in checks))
            if first != second:
                sys.exit(f"{title}: the old and the new check reported different bytes")
            o, n = (c.cpu_least() for c in checks)
            row = f"| {title} | {o * 1000:.1f} ms | {n * 1000:.1f} ms | "
            if conversions:
                ko, kn = (c.cpu_least() for c in conversions)
                row += f"{ko * 1000:.1f} ms | {kn * 1000:.1f} ms | {o / ko:.2f} | {n / kn:.2f} | "
            else:
                row += " |  |  |  | "
            print(row + f"{n / o:.2f} |", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--old", required=True)
    parser.add_argument("--new", required=True)
    parser.add_argument("--floor", help="needed but with --check")
    parser.add_argument("--check", action="store_true", help="the documents of the --check table")
    parser.add_argument("--cases", default="1,2,3,4,6,self,size",
                        help="comma-separated, of 1,2,3,4,6 and self (1,000 \\include of the document itself), "
                             "size (1,000,000 \\size--)")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    if args.check:
        compare_checks(os.path.abspath(args.old), os.path.abspath(args.new), args.rounds, args.scale)
        return
    if not args.floor:
        parser.error("--floor is needed but with --check")
    old, new, floor = (os.path.abspath(p) for p in (args.old, args.new, args.floor))
    print(f"load average {os.getloadavg()[0]:.1f}; CPU least of {args.rounds} rounds")
    print("| case | old KAP | new KAP | floor | old / floor | new / floor | new / old |")
    print("|---|---|---|---|---|---|---|")
    for case in args.cases.split(","):
        folder = tempfile.mkdtemp(prefix="kap-compare-")
        doc = document(case, folder, args.scale)
        source, output = doc["source"], doc["output"]
        commands = [bench.Command("old", [old, source], output), bench.Command("new", [new, source], output)]
        if doc["mode"]:
            commands.append(bench.Command("floor", bench.floor_argv(floor, doc["mode"], source, output + ".floor",
                                                                    doc["file"]), output + ".floor"))
        bench.measure(commands, args.rounds)
        # Both write the same file; once more each, its bytes compared.
        written = []
        for program in (old, new):
            subprocess.run([program, source], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(output, "rb") as f:
                written.append(f.read())
        if written[0] != written[1]:
            sys.exit(f"case {case}: the old and the new program wrote different bytes")
        o, n = commands[0].cpu_least(), commands[1].cpu_least()
        f = commands[2].cpu_least() if doc["mode"] else None
        ratio = (lambda a: f"{a / f:.2f}") if f else (lambda a: "")
        print(f"| {case}: {doc['title']} | {o * 1000:.1f} ms | {n * 1000:.1f} ms | "
              f"{f * 1000:.1f} ms | " if f else f"| {case}: {doc['title']} | {o * 1000:.1f} ms | {n * 1000:.1f} ms | — | ",
              end="")
        print(f"{ratio(o)} | {ratio(n)} | {n / o:.2f} |", flush=True)


if __name__ == "__main__":
    main()
