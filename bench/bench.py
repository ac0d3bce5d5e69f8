#!/usr/bin/env python3
"""KAP's benchmark: generates its documents in a temporary folder and
measures KAP side by side with the floor (bench/floor.c: the least work each
document needs, written and committed as KAP commits its document), `cat` of
KAP's own output, the same `cat` followed by `sync` of the copy (copying the
bytes and making them last, as KAP does), `dd bs=64K` of it and pandoc, and
prints one table per question. Run it through bench/run, which builds KAP
and the floor and installs what is missing.

Every row is measured side by side: in each round every command of the row
runs once, in turn, so a busy moment of the machine falls on all of them
alike, and each round starts one command further on, so that none always
runs first or always after the same one. Before each run the command's
output file is removed, so every run writes a new file; the files the row
names are read, so that no run pays for bringing its input back into the
page cache; and `sync` puts what earlier runs left in the page cache on the
disk, so that no run pays for another's writeback. CPU time (user +
system, from wait4) is the least of a command's runs: what the work costs
when nothing else gets in its way. Wall time is the median of its runs.
"""

import argparse
import datetime
import os
import platform
import random
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

MB = 1000 * 1000

# The style commands that case 1 cycles through, one every 20 text lines.
STYLE_CYCLE = [
    "\\bold", "\\nobold", "\\italic", "\\noitalic", "\\color3", "\\color1",
    "\\size+", "\\size-", "\\underline", "\\nounderline", "\\center", "\\left",
]

WORDS = ("the quick brown fox jumps over a lazy dog while every page of the "
         "manual keeps its format and its numbers line after line").split()


def text_line(i):
    """An ordinary paragraph of about 60 bytes that differs from line to line."""
    a = WORDS[i % len(WORDS)]
    b = WORDS[(i * 7) % len(WORDS)]
    c = WORDS[(i * 13) % len(WORDS)]
    return f"Paragraph {i}: {a} {b} {c}, and then the text goes on to its end."


# ---------------------------------------------------------------- documents

def write_case1(folder, name, text_lines, markdown=False):
    """`text_lines` text lines, a style command every 20 and a heading every
    200. With `markdown` also the same document as Markdown for pandoc."""
    source = os.path.join(folder, name + ".txt")
    output = os.path.join(folder, name + ".rtf")
    md_lines = []
    bold = italic = False
    with open(source, "w", newline="") as f:
        out = ["# benchmark document, case 1", "\\output", output]
        for i in range(text_lines):
            if i % 200 == 0:
                out += ["\\h2", f"Section {i // 200 + 1}", "\\standard"]
                if markdown:
                    md_lines += [f"## Section {i // 200 + 1}", ""]
                bold = italic = False
                continue
            if i % 20 == 0:
                command = STYLE_CYCLE[(i // 20) % len(STYLE_CYCLE)]
                out.append(command)
                if command == "\\bold": bold = True
                elif command == "\\nobold": bold = False
                elif command == "\\italic": italic = True
                elif command == "\\noitalic": italic = False
            line = text_line(i)
            out.append(line)
            if markdown:
                if bold: line = f"**{line}**"
                if italic: line = f"*{line}*"
                md_lines += [line, ""]
            if len(out) >= 10000:
                f.write("\n".join(out) + "\n")
                out = []
        f.write("\n".join(out) + "\n" if out else "")
    md = None
    if markdown:
        md = os.path.join(folder, name + ".md")
        with open(md, "w", newline="") as f:
            f.write("\n".join(md_lines) + "\n")
    return source, output, md


MIXED_WORDS = ("Grüße aus Köln – 5 € für Straßenbahn und Brötchen · Καλημέρα κόσμε, "
               "ευχαριστώ · 你好世界，谢谢 · 😀 🎉 👍 · déjà vu « naïve » ½ ¾").split()


def mixed_line(i):
    """A paragraph of about 60 bytes of UTF-8 text: German, Greek, Chinese, emoji."""
    words = [MIXED_WORDS[(i * k) % len(MIXED_WORDS)] for k in (1, 3, 7, 11, 13)]
    return f"Absatz {i}: " + " ".join(words) + "."


def write_case6(folder, name, text_lines):
    """`text_lines` lines of mixed UTF-8 text (no mark), a style command every
    20 and a heading every 200, like case 1."""
    source = os.path.join(folder, name + ".txt")
    output = os.path.join(folder, name + ".rtf")
    with open(source, "w", encoding="utf-8", newline="") as f:
        out = ["# benchmark document, case 6: mixed UTF-8", "\\output", output]
        for i in range(text_lines):
            if i % 200 == 0:
                out += ["\\h2", f"Abschnitt {i // 200 + 1} – Überblick", "\\standard"]
                continue
            if i % 20 == 0:
                out.append(STYLE_CYCLE[(i // 20) % len(STYLE_CYCLE)])
            out.append(mixed_line(i))
            if len(out) >= 10000:
                f.write("\n".join(out) + "\n")
                out = []
        f.write("\n".join(out) + "\n" if out else "")
    return source, output


def write_case2(folder):
    """100,000 lines; 200 \\include of one 5,000-line file, every other one a
    marked range (two ranges of 500 lines each)."""
    included = os.path.join(folder, "included.txt")
    with open(included, "w", newline="") as f:
        for k in range(1, 5001):
            mark = ""
            if k in (1001, 3001): mark = "[BEGIN]"
            if k in (1500, 3500): mark = "[END]"
            f.write(f"{mark}included line {k}: {WORDS[k % len(WORDS)]} and some more words{mark}\n")
    source = os.path.join(folder, "case2.txt")
    output = os.path.join(folder, "case2.rtf")
    lines = ["# benchmark document, case 2", "\\output", output, "\\local", folder + "/"]
    includes = 0
    next_include = 100
    i = 0
    while len(lines) < 100000:
        if len(lines) >= next_include and includes < 200:
            next_include += 498
            lines.append("\\include")
            lines.append("included.txt" if includes % 2 == 0 else "included.txt ts:[BEGIN] te:[END]")
            includes += 1
        elif i % 20 == 0:
            lines.append(STYLE_CYCLE[(i // 20) % len(STYLE_CYCLE)])
            i += 1
        else:
            lines.append(text_line(i))
            i += 1
    assert includes == 200, includes
    with open(source, "w", newline="") as f:
        f.write("\n".join(lines) + "\n")
    return source, output


def png_bytes(width, height, seed):
    """A valid PNG of random RGB pixels: noise does not compress, so the file
    is as big as its pixels."""
    rng = random.Random(seed)
    row = width * 3
    raw = bytearray()
    for _ in range(height):
        raw.append(0)
        raw += rng.randbytes(row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + chunk(b"IEND", b""))


def write_case3(folder, pictures=20, side=1291):
    """`pictures` \\bigpic of one picture of about 5 MB (1291 x 1291 RGB)."""
    picture = os.path.join(folder, "picture.png")
    with open(picture, "wb") as f:
        f.write(png_bytes(side, side, 3))
    source = os.path.join(folder, "case3.txt")
    output = os.path.join(folder, "case3.rtf")
    lines = ["# benchmark document, case 3", "\\output", output]
    md = []
    for k in range(pictures):
        lines += [f"Picture {k + 1}:", "\\bigpic", picture]
        md += [f"Picture {k + 1}:", "", f"![]({picture})", ""]
    with open(source, "w", newline="") as f:
        f.write("\n".join(lines) + "\n")
    markdown = os.path.join(folder, "case3.md")
    with open(markdown, "w", newline="") as f:
        f.write("\n".join(md) + "\n")
    return source, output, markdown, os.path.getsize(picture)


def write_long_line(folder, name, size):
    """One text line of `size` bytes: words and blanks, no terminator inside."""
    source = os.path.join(folder, name + ".txt")
    output = os.path.join(folder, name + ".rtf")
    piece = (" ".join(WORDS) + " ").encode()
    block = piece * ((1 << 20) // len(piece) + 1)
    with open(source, "wb") as f:
        f.write(b"\\output\n" + output.encode() + b"\n")
        left = size
        while left > 0:
            part = block[:left]
            f.write(part)
            left -= len(part)
        f.write(b"\n")
    return source, output


def write_self_include(folder, name, count):
    """`count` \\include lines that all name the document itself."""
    source = os.path.join(folder, name + ".txt")
    output = os.path.join(folder, name + ".rtf")
    lines = ["\\output", output]
    for _ in range(count):
        lines += ["\\include", source]
    with open(source, "w", newline="") as f:
        f.write("\n".join(lines) + "\n")
    return source, output


def write_lines(folder, name, line, count):
    """`count` lines that each are `line`."""
    source = os.path.join(folder, name + ".txt")
    output = os.path.join(folder, name + ".rtf")
    with open(source, "w", newline="") as f:
        f.write("\\output\n" + output + "\n" + (line + "\n") * count)
    return source, output


def write_unknown_words(folder, name, count):
    """`count` distinct backslash words that RTF does not have, ten a line."""
    source = os.path.join(folder, name + ".txt")
    output = os.path.join(folder, name + ".rtf")

    def word(i):
        letters = ""
        for _ in range(5):
            letters += chr(ord("a") + i % 26)
            i //= 26
        return "\\kap" + letters

    with open(source, "w", newline="") as f:
        f.write("\\output\n" + output + "\n")
        for start in range(0, count, 10):
            f.write(" ".join(word(i) for i in range(start, min(start + 10, count))) + "\n")
    return source, output


def write_includes_of(folder, name, count, size):
    """`count` \\include lines of one file of `size` bytes of text lines."""
    included = os.path.join(folder, name + "-part.txt")
    with open(included, "w", newline="") as f:
        line = "some text of a line, forty bytes long.\n"
        f.write(line * (size // len(line)))
    source = os.path.join(folder, name + ".txt")
    output = os.path.join(folder, name + ".rtf")
    with open(source, "w", newline="") as f:
        f.write("\\output\n" + output + "\n" + ("\\include\n" + included + "\n") * count)
    return source, output


def write_empty(folder):
    """Only the output line: what a run costs before its first line of work."""
    source = os.path.join(folder, "empty.txt")
    output = os.path.join(folder, "empty.rtf")
    with open(source, "w", newline="") as f:
        f.write("\\output\n" + output + "\n")
    return source, output


def write_size_steps(folder, name, count):
    """`count` \\size-- lines, then one paragraph in the resulting size."""
    source = os.path.join(folder, name + ".txt")
    output = os.path.join(folder, name + ".rtf")
    with open(source, "w", newline="") as f:
        f.write("\\output\n" + output + "\n" + "\\size--\n" * count + "small print\n")
    return source, output


def write_marker_everywhere(folder, name, lines, marker_length):
    """A marked \\include whose start marker is `marker_length` bytes of "a",
    of a file of `lines` lines of 100,000 "a" each: the marker matches at
    every byte of every line."""
    included = os.path.join(folder, name + "-a.txt")
    with open(included, "w", newline="") as f:
        f.write(("a" * 100000 + "\n") * lines)
    source = os.path.join(folder, name + ".txt")
    output = os.path.join(folder, name + ".rtf")
    spec = f"{included} ts:{'a' * marker_length} te:[END]"
    with open(source, "w", newline="") as f:
        f.write("\\output\n" + output + "\n\\include\n" + spec + "\n")
    return source, output, included


# ---------------------------------------------------------------- timing

class TimedOut(Exception):
    pass


def write_long_local(folder, name, local_size, includes):
    """A \\local line of `local_size` bytes before `includes` \\include lines:
    every path the document names is longer than any system takes."""
    source = os.path.join(folder, name + ".txt")
    output = os.path.join(folder, name + ".rtf")
    with open(source, "w", newline="") as f:
        f.write("\\output\n" + output + "\n\\local\n" + "L" * local_size + "/\n")
        for i in range(includes):
            f.write(f"\\include\npart{i}.txt\n")
    return source, output


def run_once(argv, stdout_path, limit):
    """Runs argv once under /usr/bin/time; gives (seconds, peak RSS in bytes,
    exit code, CPU seconds), or raises TimedOut after `limit` seconds (the
    process group is killed). The peak is taken by `time`, a small program,
    because a child spawned straight from this script would count the
    script's own memory as its peak. The CPU time (user + system) is what
    wait4 reports for `time` and the command it waited for, to the
    microsecond."""
    rss_file = os.path.join(tempfile.gettempdir(), f"kap-bench-rss-{os.getpid()}")
    timed = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout_path or "/dev/null",
                os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
    expired = []

    def on_alarm(_signum, _frame):
        expired.append(True)
        os.killpg(pid, signal.SIGKILL)

    previous = signal.signal(signal.SIGALRM, on_alarm)
    start = time.perf_counter()
    pid = os.posix_spawn(timed[0], timed, os.environ, file_actions=actions, setpgroup=0)
    if limit: signal.setitimer(signal.ITIMER_REAL, limit)
    try:
        _, status, usage = os.wait4(pid, 0)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    elapsed = time.perf_counter() - start
    if expired: raise TimedOut()
    rss = 0
    try:
        with open(rss_file) as f:
            rss = int(f.read().split()[-1]) * 1024
        os.remove(rss_file)
    except (OSError, ValueError, IndexError):
        pass
    return elapsed, rss, os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime


class Command:
    """One command of a row: how to run it and the file it writes."""

    def __init__(self, name, argv, output, stdout_path=None, limit=None, patience=None):
        self.name, self.argv, self.output = name, argv, output
        self.stdout_path = stdout_path
        self.limit = limit          # seconds after which a run is killed
        self.patience = patience    # after one run longer than this, no more rounds
        self.times, self.rss, self.cpu, self.timed_out = [], [], [], False
        self.exit_codes = (0,)      # what counts as a run that went right

    def median(self):
        return statistics.median(self.times) if self.times else None

    def cpu_least(self):
        return min(self.cpu) if self.cpu else None


def warm(paths):
    """Reads each file whole, untimed, so that no run pays for bringing its
    input back into the page cache (a machine may page out what was not
    touched for a while, as this one does after a minute)."""
    for path in paths:
        try:
            with open(path, "rb", buffering=0) as f:
                while f.read(1 << 20):
                    pass
        except OSError:
            pass


def measure(commands, rounds):
    """Every command once per round, in turn; a warm-up round first. Before
    every run, the files the row's commands name are read (the documents,
    the programs, the output a copy copies) and `sync` runs: the bytes
    earlier runs left dirty go to the disk then, not while the next command
    runs. Each round starts one command further on, so that no command
    always runs first after the round before (after the largest copies) or
    always after the same one."""
    for r in range(rounds + 1):
        turn = r % len(commands) if commands else 0
        for c in commands[turn:] + commands[:turn]:
            if c.timed_out or (c.patience and c.times and max(c.times) > c.patience):
                continue
            for path in (c.output, c.stdout_path):
                if path and os.path.exists(path): os.remove(path)
            warm(sorted({a for k in commands for a in k.argv if os.path.isfile(a)}))
            os.sync()
            try:
                seconds, rss, code, cpu = run_once(c.argv, c.stdout_path, c.limit)
            except TimedOut:
                c.timed_out = True
                continue
            if code not in c.exit_codes:
                sys.exit(f"{c.name} failed with exit code {code}: {' '.join(c.argv)}")
            if r > 0 or (c.patience and seconds > c.patience):
                c.times.append(seconds)
                c.rss.append(rss)
                c.cpu.append(cpu)
    return commands


# ---------------------------------------------------------------- the cases

# KAP's CPU time against the floor's that each full-size case must keep to.
FLOOR_GOALS = {"1": 1.10, "2": 1.30, "3": 1.15, "4": 1.10, "6": 1.15}
MAIN_CASES = ("1", "2", "3", "4", "6")
ALL_CASES = MAIN_CASES + ("5", "patho", "check")


def case_document(case, folder, scale, markdown=False):
    """The document of main case `case` (1, 2, 3, 4 or 6) at `scale`, made in
    `folder`: a dict of its title, source, output, Markdown for pandoc (or
    None) and how the floor is told to do the same work (its mode and the
    file it reads once). Case 2 has one size only."""
    n1 = int(1000000 * scale)
    if case == "1":
        s, o, md = write_case1(folder, "case1", n1, markdown=markdown)
        return dict(title=f"{n1:,} text lines", source=s, output=o, markdown=md, mode="text", file=None)
    if case == "2":
        s, o = write_case2(folder)
        return dict(title="100,000 lines, 200 \\include of 5,000 lines", source=s, output=o, markdown=None,
                    mode="include", file=os.path.join(folder, "included.txt"))
    if case == "3":
        pictures = max(1, int(20 * scale))
        s, o, md, size = write_case3(folder, pictures=pictures)
        return dict(title=f"{pictures} \\bigpic of {size_text(size)}", source=s, output=o,
                    markdown=md if markdown else None, mode="picture", file=os.path.join(folder, "picture.png"))
    if case == "4":
        s, o = write_long_line(folder, "case4", int(100 * MB * scale))
        return dict(title="one text line", source=s, output=o, markdown=None, mode="long", file=None)
    if case == "6":
        s, o = write_case6(folder, "case6", n1)
        return dict(title=f"{n1:,} lines of mixed UTF-8", source=s, output=o, markdown=None, mode="utf8", file=None)
    raise ValueError(case)


def check_documents(folder, scale):
    """The documents of the `--check` table, each as (title, source, the
    output its conversion writes or None when it is not converted, the
    check's peak RSS in MiB that it must stay below)."""
    long_source, _ = write_long_line(folder, "check-long", int(100 * MB * scale))
    local_source, _ = write_long_local(folder, "check-local", int(10 * MB * scale), 200)
    specs = [("one text line of " + size_text(os.path.getsize(long_source)), long_source, None, 16),
             (f"a \\local of {size_text(int(10 * MB * scale))} before 200 \\include", local_source, None, 64)]
    for title, writer in [
            ("lines `}`", lambda: write_lines(folder, "check-close", "}", int(10 * MB * scale) // 2)),
            ("lines `{`", lambda: write_lines(folder, "check-open", "{", int(2 * MB * scale) // 2)),
            ("1,000,000 distinct unknown control words",
             lambda: write_unknown_words(folder, "check-words", int(1000000 * scale))),
            ("8,000 \\include of the document itself",
             lambda: write_self_include(folder, "check-self", int(8000 * scale))),
            ("1,000 \\include of a 1 MB file",
             lambda: write_includes_of(folder, "check-many", int(1000 * scale), MB))]:
        source, output = writer()
        specs.append((f"{title} ({size_text(os.path.getsize(source))})", source, output, 64))
    return specs


def floor_argv(floor, mode, source, output, file=None):
    return [floor, mode, source, output] + ([file] if file else [])


# ---------------------------------------------------------------- instructions

def perf_counts_instructions():
    """Whether `perf stat` can count this machine's instructions (a virtual
    machine often has no counter to give)."""
    if not shutil.which("perf"): return False
    run = subprocess.run(["perf", "stat", "-x,", "-e", "instructions:u", "true"], capture_output=True, text=True)
    return run.returncode == 0 and run.stderr.strip().split("\n")[-1].split(",")[0].isdigit()


def count_instructions(argv, tool, keep):
    """The user-space instructions of one run of argv, by `tool` ("perf" or
    "callgrind", which writes its profile to `keep`)."""
    if tool == "perf":
        run = subprocess.run(["perf", "stat", "-x,", "-e", "instructions:u", "--"] + argv,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        value = run.stderr.strip().split("\n")[-1].split(",")[0]
    else:
        run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={keep}"] + argv,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        found = [l for l in run.stderr.split("\n") if "Collected :" in l]
        value = found[-1].split(":")[-1].strip() if found else ""
    if run.returncode != 0 or not value.isdigit():
        sys.exit(f"counting the instructions of {' '.join(argv)} failed:\n{run.stderr}")
    return int(value)


def print_instructions(case, kap, floor, scale):
    """KAP's and the floor's instructions for one case, one run each."""
    tool = "perf" if perf_counts_instructions() else "callgrind"
    if tool == "callgrind" and not shutil.which("valgrind"):
        sys.exit("no instruction counter: perf cannot count here and valgrind is missing (apt-get install valgrind)")
    keep = os.path.join(os.path.dirname(kap), "callgrind")
    os.makedirs(keep, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="kap-bench-")
    try:
        d = case_document(case, folder, 1.0 if case == "2" else scale)
        floor_output = d["output"] + ".floor"
        print(f"Counting with {tool} (case {case}: {d['title']}) ...", file=sys.stderr)
        kap_profile = os.path.join(keep, f"kap-case{case}.out")
        floor_profile = os.path.join(keep, f"floor-case{case}.out")
        k = count_instructions([kap, d["source"]], tool, kap_profile)
        out_size = os.path.getsize(d["output"])
        f = count_instructions(floor_argv(floor, d["mode"], d["source"], floor_output, d["file"]), tool, floor_profile)
        in_size = os.path.getsize(d["source"])
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"Case {case}, {d['title']}; {size_text(in_size)} → {size_text(out_size)} RTF; "
          f"user-space instructions of one run ({tool}):")
    print(f"  KAP    {k:>15,}  {k / out_size:6.2f} per output byte" +
          (f"  {kap_profile}" if tool == "callgrind" else ""))
    print(f"  floor  {f:>15,}  {f / out_size:6.2f} per output byte" +
          (f"  {floor_profile}" if tool == "callgrind" else ""))
    print(f"  KAP / floor: {k / f:.2f}")
    if tool == "callgrind":
        print(f"Where KAP's go: callgrind_annotate {kap_profile}")


# ---------------------------------------------------------------- the report

def seconds_text(c):
    if c is None: return "—"
    if c.timed_out: return f"> {c.limit:.0f} s"
    t = c.median()
    runs = f" ({len(c.times)} run{'s' if len(c.times) != 1 else ''})" if len(c.times) < 5 else ""
    if t < 1: return f"{t * 1000:.1f} ms{runs}"
    return f"{t:.2f} s{runs}"


def cpu_text(c):
    return f"{c.cpu_least() * 1000:.1f} ms"


def cpu_ratio(a, b):
    return a.cpu_least() / max(b.cpu_least(), 1e-6)


def size_text(n):
    if n >= MB: return f"{n / MB:.1f} MB"
    if n >= 1000: return f"{n / 1000:.1f} kB"
    return f"{n} B"


def count_lines(path):
    with open(path, "rb") as f:
        return sum(block.count(b"\n") for block in iter(lambda: f.read(1 << 20), b""))


def verdict(ok):
    return "met" if ok else "**missed**"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kap", required=True, help="the kap program to measure")
    parser.add_argument("--floor", required=True, help="the floor program (bench/floor.c, built by bench/run)")
    parser.add_argument("--rounds", type=int, default=21, help="timed runs per command")
    parser.add_argument("--short-rounds", type=int, default=21,
                        help="timed runs per command for case 5 and the pathological documents, "
                             "whose small sizes take milliseconds")
    parser.add_argument("--pandoc-limit", type=float, default=600, help="seconds before pandoc is stopped")
    parser.add_argument("--pandoc-patience", type=float, default=60,
                        help="after one pandoc run longer than this, keep that single figure")
    parser.add_argument("--scale", type=float, default=1.0, help="shrink the documents (trial runs)")
    parser.add_argument("--results", help="also write the tables to this Markdown file (every case only)")
    parser.add_argument("--no-pandoc", action="store_true", help="leave pandoc out")
    parser.add_argument("--cases", help=f"measure only these, comma-separated, of {','.join(ALL_CASES)}")
    parser.add_argument("--instructions", metavar="CASE", choices=MAIN_CASES,
                        help="count the instructions KAP and the floor take for one case, one run each, "
                             "and nothing else (perf where the machine counts, else callgrind, whose "
                             "profiles are kept beside kap for callgrind_annotate)")
    args = parser.parse_args()
    kap = os.path.abspath(args.kap)
    floor = os.path.abspath(args.floor)
    if args.instructions:
        print_instructions(args.instructions, kap, floor, args.scale)
        return
    cases = args.cases.split(",") if args.cases else list(ALL_CASES)
    unknown = [c for c in cases if c not in ALL_CASES]
    if unknown: parser.error(f"unknown case {', '.join(unknown)}: the cases are {','.join(ALL_CASES)}")
    if args.results and set(cases) != set(ALL_CASES): parser.error("--results takes a run of every case")
    rounds = max(args.rounds, 1)
    short_rounds = max(rounds, args.short_rounds)
    scale = args.scale
    folder = tempfile.mkdtemp(prefix="kap-bench-")
    load = os.getloadavg()
    pandoc = None if args.no_pandoc else shutil.which("pandoc")

    def side_by_side(name, source, output, mode, file=None, dd=True):
        """KAP; the floor doing the same work; `cat` of KAP's output; the
        same copy made as lasting as KAP's document, synced with its folder
        (KAP syncs the new file and, after the rename, its folder); and a
        copy through a buffer in user space, `dd`: `cat` copies inside the
        kernel (copy_file_range), which no program that looks at the bytes
        can do."""
        copy = output + ".synced"
        synced = ["sh", "-c", 'cat "$1" >"$2" && sync "$2" "$3"', "sh", output, copy, os.path.dirname(output)]
        commands = dict(k=Command(f"{name} kap", [kap, source], output),
                        f=Command(f"{name} floor", floor_argv(floor, mode, source, output + ".floor", file),
                                  output + ".floor"),
                        c=Command(f"{name} cat", ["cat", output], None, stdout_path=output + ".copy"),
                        cs=Command(f"{name} cat+sync", synced, copy))
        if dd:
            commands["d"] = Command(f"{name} dd", ["dd", f"if={output}", f"of={output}.dd", "bs=64K", "status=none"],
                                    output + ".dd")
        return commands

    def kap_and_cat(name, source, output):
        copy = output + ".synced"
        synced = ["sh", "-c", 'cat "$1" >"$2" && sync "$2" "$3"', "sh", output, copy, os.path.dirname(output)]
        return [Command(f"{name} kap", [kap, source], output),
                Command(f"{name} cat", ["cat", output], None, stdout_path=output + ".copy"),
                Command(f"{name} cat+sync", synced, copy)]

    def pandoc_command(name, markdown):
        if not pandoc: return None
        out = markdown + ".pandoc.rtf"
        return Command(f"{name} pandoc", [pandoc, "-s", "-f", "markdown", "-t", "rtf", markdown, "-o", out],
                       out, limit=args.pandoc_limit, patience=args.pandoc_patience)

    rows, scale_rows, patho_rows, check_rows = [], [], [], []
    start_cost = None
    try:
        print(f"Generating the documents in {folder} ...", file=sys.stderr)
        for case in MAIN_CASES:
            if case not in cases or (case == "2" and scale < 1): continue
            d = case_document(case, folder, scale, markdown=case in ("1", "3"))
            print(f"Measuring case {case} ...", file=sys.stderr)
            commands = side_by_side(case, d["source"], d["output"], d["mode"], d["file"])
            p = pandoc_command(case, d["markdown"]) if d["markdown"] else None
            measure(list(commands.values()) + ([p] if p else []), rounds)
            in_size = os.path.getsize(d["source"])
            out_size = os.path.getsize(d["output"])
            floor_size = os.path.getsize(d["output"] + ".floor")
            if abs(floor_size - out_size) > out_size / 100:
                print(f"case {case}: the floor wrote {floor_size:,} bytes, KAP {out_size:,}: "
                      "the floor no longer does the same work as KAP", file=sys.stderr)
            rows.append(dict(case=case, p=p, in_size=in_size, out_size=out_size, floor_size=floor_size,
                             input=f"{d['title']}; {size_text(in_size)} → {size_text(out_size)} RTF", **commands))
            for path in os.listdir(folder):
                # What a case wrote is not needed any more; the disk need not hold every case at once.
                if path.startswith(f"case{case}"): os.remove(os.path.join(folder, path))

        if "5" in cases:
            print("Measuring case 5 ...", file=sys.stderr)
            scaling = [int(k * scale) for k in (10000, 100000, 1000000)]
            s5 = [write_case1(folder, f"case5-{k}", k) for k in scaling]
            empty_source, empty_output = write_empty(folder)
            scale_commands = [side_by_side(f"5 {k}", source, output, "text", dd=False)
                              for k, (source, output, _) in zip(scaling, s5)]
            empty = Command("empty kap", [kap, empty_source], empty_output)
            measure([c for s in scale_commands for c in s.values()] + [empty], short_rounds)
            start_cost = empty.median()
            for k, s, (source, output, _) in zip(scaling, scale_commands, s5):
                lines = count_lines(source)
                scale_rows.append(dict(lines=lines, per_line=s["k"].median() / lines,
                                       net_per_line=(s["k"].median() - start_cost) / lines,
                                       in_size=os.path.getsize(source), out_size=os.path.getsize(output), **s))

        if "patho" in cases:
            print("Measuring the pathological documents ...", file=sys.stderr)
            empty_source, empty_output = write_empty(folder)
            patho_specs = [
                ("1,000 \\include of the document itself", "self",
                 [(100, write_self_include(folder, "self-100", 100)),
                  (1000, write_self_include(folder, "self-1000", 1000))]),
                ("100,000 \\size--", "size",
                 [(100000, write_size_steps(folder, "size-100k", 100000)),
                  (1000000, write_size_steps(folder, "size-1m", 1000000))]),
                ("marker of one \"a\", lines of 100,000 \"a\"", "a1",
                 [(20, write_marker_everywhere(folder, "a1-20", 20, 1)[:2]),
                  (200, write_marker_everywhere(folder, "a1-200", 200, 1)[:2])]),
                ("marker of 1,000 \"a\", lines of 100,000 \"a\"", "a1000",
                 [(20, write_marker_everywhere(folder, "a1000-20", 20, 1000)[:2]),
                  (200, write_marker_everywhere(folder, "a1000-200", 200, 1000)[:2])]),
            ]
            for title, tag, sizes in patho_specs:
                commands = []
                for k, (source, output) in sizes:
                    commands += kap_and_cat(f"{tag} {k}", source, output)
                empty = Command("empty kap", [kap, empty_source], empty_output)
                measure(commands + [empty], short_rounds)
                entries = []
                for i, (k, (source, output)) in enumerate(sizes):
                    kc, cc = commands[3 * i], commands[3 * i + 1]
                    in_size = os.path.getsize(source)
                    if tag.startswith("a"):
                        in_size += os.path.getsize(source.replace(".txt", "-a.txt"))
                    out_size = os.path.getsize(output)
                    entries.append(dict(k=kc, c=cc, in_size=in_size, out_size=out_size, rss=max(kc.rss),
                                        cpu_per_byte=(kc.cpu_least() - empty.cpu_least()) / (in_size + out_size)
                                        * 1e9,
                                        n=k))
                patho_rows.append((title, entries))
        if "check" in cases:
            # --check keeps what a conversion keeps: its longest line held
            # whole (an argument), a record per file and a hundred findings
            # of each kind, never all the paths or all the findings; and it
            # reads an included file as often as the conversion does.
            print("Measuring --check ...", file=sys.stderr)
            for title, source, output, limit in check_documents(folder, scale):
                c = Command("check", [kap, "--check", source], None)
                c.exit_codes = (0, 1)  # warnings are what these documents are for
                k = Command("kap", [kap, source], output) if output else None
                measure([c] + ([k] if k else []), rounds)
                check_rows.append(dict(title=title, c=c, k=k, rss=max(c.rss), limit=limit * 1048576))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    # ---------------------------------------------------------------- print
    out = []
    if rows or patho_rows:
        out.append(f"CPU time (user + system), the least of {rounds} runs, of KAP against the floor (the least "
                   "work the document needs, committed as KAP commits) and against `cat` of KAP's output "
                   "followed by `sync` of the copy:")
        out.append("")
        out.append("| case | input | KAP | floor | KAP / floor | `cat` + `sync` | KAP / (cat + sync) | KAP peak RSS "
                   "| goals |")
        out.append("|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        goal = FLOOR_GOALS[r["case"]]
        ratio = cpu_ratio(r["k"], r["f"])
        rss = max(r["k"].rss)
        rss_goal, rss_goal_text = ((16, "< 16 MiB") if r["case"] == "4" else (64, "< 64 MiB"))
        out.append(f"| {r['case']} | {r['input']} | {cpu_text(r['k'])} | {cpu_text(r['f'])} | {ratio:.2f} "
                   f"| {cpu_text(r['cs'])} | {cpu_ratio(r['k'], r['cs']):.2f} | {rss / 1048576:.1f} MiB "
                   f"| KAP/floor ≤ {goal:g}: {verdict(ratio <= goal)}; "
                   f"RSS {rss_goal_text}: {verdict(rss < rss_goal * 1048576)} |")
    for title, entries in patho_rows:
        if "size" not in title: continue
        e = entries[-1]
        out.append(f"| size steps | {title.replace('100,000', format(e['n'], ','))}; {size_text(e['in_size'])} "
                   f"| {cpu_text(e['k'])} | — | — | — | — | {e['rss'] / 1048576:.1f} MiB "
                   f"| {e['cpu_per_byte']:.1f} ns per byte above an empty document ≤ 5: "
                   f"{verdict(e['cpu_per_byte'] <= 5)} |")
    if rows:
        out.append("")
        out.append("What the floor costs against the copies of KAP's output (CPU, the same runs):")
        out.append("")
        out.append("| case | floor | `cat` | `cat` + `sync` | `dd bs=64K` | floor / cat | floor / (cat + sync) "
                   "| floor / dd | floor's bytes / KAP's | floor peak RSS |")
        out.append("|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        out.append(f"| {r['case']} | {cpu_text(r['f'])} | {cpu_text(r['c'])} | {cpu_text(r['cs'])} "
                   f"| {cpu_text(r['d'])} | {cpu_ratio(r['f'], r['c']):.2f} | {cpu_ratio(r['f'], r['cs']):.2f} "
                   f"| {cpu_ratio(r['f'], r['d']):.2f} | {r['floor_size'] / r['out_size']:.4f} "
                   f"| {max(r['f'].rss) / 1048576:.1f} MiB |")
    if rows:
        out.append("")
        out.append(f"Wall time, medians of the same {rounds} runs:")
        out.append("")
        out.append("| case | input | KAP | floor | `cat` of KAP's output + `sync` of the copy | ratio KAP / (cat + sync) "
                   "| `cat` of KAP's output | ratio KAP / cat | what the sync costs | `dd bs=64K` | pandoc "
                   "| ratio pandoc / KAP |")
        out.append("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        p = r["p"]
        pandoc_ratio = "—"
        if p is not None:
            pandoc_ratio = f"> {p.limit / r['k'].median():.0f}" if p.timed_out else f"{p.median() / r['k'].median():.1f}"
        out.append(f"| {r['case']} | {r['input']} | {seconds_text(r['k'])} | {seconds_text(r['f'])} "
                   f"| {seconds_text(r['cs'])} | {r['k'].median() / r['cs'].median():.2f} | {seconds_text(r['c'])} "
                   f"| {r['k'].median() / r['c'].median():.2f} | {sync_cost(r)} | {seconds_text(r['d'])} "
                   f"| {seconds_text(p)} | {pandoc_ratio} |")
    if scale_rows:
        base = scale_rows[-1]["net_per_line"]
        nets = [s["net_per_line"] for s in scale_rows]
        flat = max(nets) / min(nets)
        out.append("")
        out.append(f"Case 5, case 1 at three sizes: wall time (median of {short_rounds} runs) per line, and CPU "
                   f"(the least of the runs) against the floor:")
        out.append("")
        out.append("| source lines | input → output | KAP | per line | per line above the start | KAP CPU "
                   "| floor CPU | KAP / floor (CPU) | `cat` + `sync` | KAP / (cat + sync) | KAP peak RSS | goal |")
        out.append("|---|---|---|---|---|---|---|---|---|---|---|---|")
        for s in scale_rows:
            rss = max(s["k"].rss)
            out.append(f"| {s['lines']:,} | {size_text(s['in_size'])} → {size_text(s['out_size'])} "
                       f"| {seconds_text(s['k'])} | {s['per_line'] * 1e9:.0f} ns "
                       f"| {s['net_per_line'] * 1e9:.0f} ns ({s['net_per_line'] / base:.2f} × the largest) "
                       f"| {cpu_text(s['k'])} | {cpu_text(s['f'])} | {cpu_ratio(s['k'], s['f']):.2f} "
                       f"| {seconds_text(s['cs'])} | {s['k'].median() / s['cs'].median():.2f} "
                       f"| {rss / 1048576:.1f} MiB | RSS < 64 MiB: {verdict(rss < 64 * 1048576)} |")
        out.append("")
        out.append(f"Case 5: time per line above the start of a run (an empty document, {start_cost * 1000:.1f} ms "
                   f"including `/usr/bin/time`, measured in the same rounds), from {scale_rows[0]['lines']:,} to "
                   f"{scale_rows[-1]['lines']:,} source lines: largest / smallest = {flat:.2f} "
                   f"(goal ≤ 1.5: {verdict(flat <= 1.5)}).")
    if patho_rows:
        out.append("")
        out.append("Pathological documents: each at two sizes; the CPU time (the least of the runs) per byte above "
                   "an empty document's (source and referenced files counted once, plus the bytes written) must not "
                   "grow with the size. Wall time is what the start's swings drown at the smaller sizes.")
        out.append("")
        out.append("| document | count | input | output | KAP | `cat` of KAP's output "
                   "| CPU ns per byte (in + out) above an empty document | growth of ns per byte | KAP peak RSS | goal |")
        out.append("|---|---|---|---|---|---|---|---|---|---|")
    for title, entries in patho_rows:
        growth = entries[-1]["cpu_per_byte"] / max(entries[0]["cpu_per_byte"], 1e-9)
        for i, e in enumerate(entries):
            g = "" if i == 0 else f"{growth:.2f}"
            goal = "" if i == 0 else f"growth ≤ 1.5: {verdict(growth <= 1.5)}"
            out.append(f"| {title} | {e['n']:,} | {size_text(e['in_size'])} | {size_text(e['out_size'])} "
                       f"| {seconds_text(e['k'])} | {seconds_text(e['c'])} | {e['cpu_per_byte']:.2f} | {g} "
                       f"| {e['rss'] / 1048576:.1f} MiB | {goal} |")
    if check_rows:
        out.append("")
        out.append("`kap --check`: CPU time (least of the runs) and peak RSS, beside the conversion of the same "
                   "document where it writes one, which the check must stay within 5 × of.")
        out.append("")
        out.append("| document | `--check` CPU | peak RSS | conversion CPU | check / conversion | goal |")
        out.append("|---|---|---|---|---|---|")
        for r in check_rows:
            goal = f"RSS < {r['limit'] // 1048576} MiB: {verdict(r['rss'] < r['limit'])}"
            conversion, ratio = "", ""
            if r["k"]:
                x = cpu_ratio(r["c"], r["k"])
                conversion, ratio = cpu_text(r["k"]), f"{x:.2f}"
                goal += f"; ≤ 5 ×: {verdict(x <= 5)}"
            out.append(f"| {r['title']} | {cpu_text(r['c'])} | {r['rss'] / 1048576:.1f} MiB | {conversion} "
                       f"| {ratio} | {goal} |")
    table = "\n".join(out)
    print(table)
    if args.results:
        here = os.path.dirname(os.path.abspath(__file__))
        commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                                cwd=here).stdout.strip()
        changed = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no", "--", "app", "convert",
                                  "host", "input", "rtf", "bench/floor.c"], capture_output=True, text=True,
                                 cwd=here).stdout.split()
        changed = [c for c in changed if "/" in c]
        if changed: commit += " with uncommitted changes to " + ", ".join(changed)
        cpu = ""
        try:
            with open("/proc/cpuinfo") as f:
                cpu = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
        except OSError:
            pass
        when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
        # The sections written by hand below the tables (what the figures
        # mean, the runs of single steps) stay.
        kept = ""
        try:
            with open(args.results) as f:
                earlier = f.read()
            at = earlier.find("\n## ")
            if at >= 0: kept = earlier[at:]
        except OSError:
            pass
        with open(args.results, "w") as f:
            f.write("# Benchmark results\n\n")
            f.write(f"The last full run of `bench/run`: {when}, commit {commit}; `nproc` "
                    f"{len(os.sched_getaffinity(0))}, {cpu}, {platform.system()} {platform.release()}, "
                    f"load average {load[0]:.1f} when the run began. "
                    f"Every command ran {rounds} times ({short_rounds} for case 5 and the pathological "
                    f"documents), in turn with the other commands of its row, each round starting one command "
                    f"further on, each run after the row's files were read and `sync`. CPU time is "
                    f"user + system from wait4, the least of the runs, and includes `/usr/bin/time`, which takes "
                    f"the peak RSS; wall time is the median. pandoc {pandoc_version(pandoc)}, run once where one "
                    f"run took longer than {args.pandoc_patience:.0f} s. The floor (`bench/floor.c`) does the "
                    f"least work each document needs: it reads every input once, finds line ends with memchr, "
                    f"writes as many bytes as KAP in aligned 256 KiB blocks and commits them as KAP does (an "
                    f"unnamed file, fdatasync, a hidden name, the rename, a sync of the folder). `cat` + `sync` "
                    f"gives a copy of KAP's output the same durability (`sync` of the copy and its folder, "
                    f"started from `sh`). `cat` (GNU coreutils 9) copies with copy_file_range, inside the kernel; "
                    f"`dd bs=64K` copies through a buffer in the program.\n\n")
            f.write(table + "\n" + kept)


def sync_cost(r):
    """What syncing the copy (and its folder) adds to `cat` alone."""
    return f"{(r['cs'].median() - r['c'].median()) * 1000:.1f} ms"


def pandoc_version(pandoc):
    if not pandoc: return "not run"
    first = subprocess.run([pandoc, "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    return first.replace("pandoc ", "")


if __name__ == "__main__":
    main()
