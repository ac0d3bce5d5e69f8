#!/usr/bin/env python3
"""The benchmark's documents, converted: every output must be byte for byte
what it has always been. Generates the documents of bench/bench.py (at a
tenth of their size, case 2 whole), converts each with KAP and compares the
MD5 of every output with bench/outputs.md5. A faster KAP must still write
exactly the same documents.

  same_output.py --kap build/kap            check (a CTest test runs this)
  same_output.py --kap build/kap --write    record the sums anew (only for a
                                            change that means to alter output)
"""

import argparse
import fcntl
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

SUMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "outputs.md5")
SCALE = 0.1


def documents(folder):
    """(name, source, output) of every benchmark document, made in `folder`."""
    docs = []
    s, o, _ = bench.write_case1(folder, "case1", int(1000000 * SCALE))
    docs.append(("case1", s, o))
    s, o = bench.write_case2(folder)
    docs.append(("case2", s, o))
    s, o, _, _ = bench.write_case3(folder, pictures=2)
    docs.append(("case3", s, o))
    s, o = bench.write_long_line(folder, "case4", int(100 * bench.MB * SCALE))
    docs.append(("case4", s, o))
    if hasattr(bench, "write_case6"):
        s, o = bench.write_case6(folder, "case6", int(1000000 * SCALE))
        docs.append(("case6", s, o))
    s, o = bench.write_empty(folder)
    docs.append(("empty", s, o))
    s, o = bench.write_self_include(folder, "self-100", 100)
    docs.append(("self-100", s, o))
    s, o = bench.write_size_steps(folder, "size-100k", 100000)
    docs.append(("size-100k", s, o))
    s, o, _ = bench.write_marker_everywhere(folder, "a1000-20", 20, 1000)
    docs.append(("a1000-20", s, o))
    return docs


def md5(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kap", required=True)
    parser.add_argument("--write", action="store_true", help="record the sums instead of checking them")
    args = parser.parse_args()
    # Documents that copy themselves in carry their own paths into the
    # output, so the folder is always the same one; two checks at once (two
    # build folders' tests) take turns at it.
    folder = os.path.join(tempfile.gettempdir(), "kap-same-output")
    lock = open(folder + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    try:
        sums = {}
        for name, source, output in documents(folder):
            run = subprocess.run([os.path.abspath(args.kap), source], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if run.returncode != 0:
                print(f"{name}: exit code {run.returncode}: {run.stderr.decode(errors='replace')}")
                return 1
            sums[name] = md5(output)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if args.write:
        with open(SUMS, "w") as f:
            for name, digest in sums.items():
                f.write(f"{digest}  {name}\n")
        print(f"wrote {SUMS}")
        return 0
    expected = {}
    with open(SUMS) as f:
        for line in f:
            digest, name = line.split()
            expected[name] = digest
    failures = 0
    for name, digest in sums.items():
        if name not in expected:
            print(f"{name}: no recorded sum (record it with --write)")
            failures += 1
        elif expected[name] != digest:
            print(f"{name}: output changed: {digest}, recorded {expected[name]}")
            failures += 1
        else:
            print(f"{name}: same output ({digest})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
