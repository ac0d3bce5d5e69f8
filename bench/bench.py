#!/usr/bin/env python3
"""KAP's benchmark: generates its documents in a temporary folder, times KAP
next to `cat` of KAP's own output followed by `sync` of the copy (the cost of
copying the bytes and making them last, as KAP does), next to `cat` alone
and next to pandoc, and prints one table per question. Run it through bench/run, which
builds KAP and installs what is missing.

Every row is measured side by side: in each round every command of the row
runs once, in turn, so a busy moment of the machine falls on all of them
alike. A row's figure is the median of its rounds. Before each timed run the
command's output file is removed, so every run writes a new file.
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

    def median(self):
        return statistics.median(self.times) if self.times else None

    def cpu_median(self):
        return statistics.median(self.cpu) if self.cpu else None


def measure(commands, rounds):
    """Every command once per round, in turn; a warm-up round first."""
    for r in range(rounds + 1):
        for c in commands:
            if c.timed_out or (c.patience and c.times and max(c.times) > c.patience):
                continue
            for path in (c.output, c.stdout_path):
                if path and os.path.exists(path): os.remove(path)
            try:
                seconds, rss, code, cpu = run_once(c.argv, c.stdout_path, c.limit)
            except TimedOut:
                c.timed_out = True
                continue
            if code != 0:
                sys.exit(f"{c.name} failed with exit code {code}: {' '.join(c.argv)}")
            if r > 0 or (c.patience and seconds > c.patience):
                c.times.append(seconds)
                c.rss.append(rss)
                c.cpu.append(cpu)
    return commands


# ---------------------------------------------------------------- the report

def seconds_text(c):
    if c is None: return "—"
    if c.timed_out: return f"> {c.limit:.0f} s"
    t = c.median()
    runs = f" ({len(c.times)} run{'s' if len(c.times) != 1 else ''})" if len(c.times) < 5 else ""
    if t < 1: return f"{t * 1000:.1f} ms{runs}"
    return f"{t:.2f} s{runs}"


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
    parser.add_argument("--rounds", type=int, default=9, help="timed runs per command (median)")
    parser.add_argument("--short-rounds", type=int, default=15,
                        help="timed runs per command for case 5 and the pathological documents, "
                             "whose small sizes take milliseconds")
    parser.add_argument("--pandoc-limit", type=float, default=600, help="seconds before pandoc is stopped")
    parser.add_argument("--pandoc-patience", type=float, default=60,
                        help="after one pandoc run longer than this, keep that single figure")
    parser.add_argument("--scale", type=float, default=1.0, help="shrink the documents (trial runs)")
    parser.add_argument("--results", help="also write the tables to this Markdown file")
    parser.add_argument("--no-pandoc", action="store_true", help="leave pandoc out")
    args = parser.parse_args()
    kap = os.path.abspath(args.kap)
    rounds = max(args.rounds, 1)
    scale = args.scale
    folder = tempfile.mkdtemp(prefix="kap-bench-")
    load = os.getloadavg()
    pandoc = None if args.no_pandoc else shutil.which("pandoc")

    def kap_and_cat(name, source, output):
        """KAP, `cat` of its output, and the same copy made as lasting as
        KAP's document: synced with its folder (KAP syncs the new file and,
        after the rename, its folder)."""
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

    try:
        rows = []
        print(f"Generating the documents in {folder} ...", file=sys.stderr)
        n1 = int(1000000 * scale)
        s1, o1, md1 = write_case1(folder, "case1", n1, markdown=True)
        s2, o2 = write_case2(folder) if scale >= 1 else (None, None)
        s3, o3, md3, picture_size = write_case3(folder, pictures=max(1, int(20 * scale)))
        s4, o4 = write_long_line(folder, "case4", int(100 * MB * scale))
        s6, o6 = write_case6(folder, "case6", n1)
        scaling = [int(k * scale) for k in (10000, 100000, 1000000)]
        s5 = [write_case1(folder, f"case5-{k}", k) for k in scaling]

        def row(case, title, goal_ratio, source, output, markdown=None, extra=""):
            print(f"Measuring case {case} ...", file=sys.stderr)
            commands = kap_and_cat(case, source, output)
            p = pandoc_command(case, markdown) if markdown else None
            # A copy through a user-space buffer as well: `cat` copies inside
            # the kernel (copy_file_range), which no program that looks at
            # the bytes can do.
            d = Command(f"{case} dd", ["dd", f"if={output}", f"of={output}.dd", "bs=64K", "status=none"],
                        output + ".dd")
            measure(commands + [d] + ([p] if p else []), rounds)
            k, c, cs = commands
            ratio = k.median() / c.median()
            rss = max(k.rss)
            in_size = os.path.getsize(source)
            out_size = os.path.getsize(output)
            cpu_ratio = k.cpu_median() / max(c.cpu_median(), 1e-6)
            rows.append(dict(case=case, title=title, k=k, c=c, cs=cs, d=d, p=p, ratio=ratio, rss=rss,
                             cpu_ratio=cpu_ratio,
                             input=f"{title}; {size_text(in_size)} → {size_text(out_size)} RTF{extra}",
                             goal_ratio=goal_ratio, in_size=in_size))

        row("1", f"{n1:,} text lines", 1.5, s1, o1, md1)
        if s2: row("2", "100,000 lines, 200 \\include of 5,000 lines", 2.0, s2, o2)
        row("3", f"{max(1, int(20 * scale))} \\bigpic of {size_text(picture_size)}", 1.3, s3, o3, md3)
        row("4", "one text line", 1.5, s4, o4)
        row("6", f"{n1:,} lines of mixed UTF-8", 2.5, s6, o6)

        print("Measuring case 5 ...", file=sys.stderr)
        empty_source, empty_output = write_empty(folder)
        scale_commands = []
        for k, (source, output, _) in zip(scaling, s5):
            scale_commands += kap_and_cat(f"5 {k}", source, output)
        empty = Command("empty kap", [kap, empty_source], empty_output)
        measure(scale_commands + [empty], max(rounds, args.short_rounds))
        start_cost = empty.median()
        scale_rows = []
        for i, k in enumerate(scaling):
            kc, cc, csc = scale_commands[3 * i:3 * i + 3]
            source, output, _ = s5[i]
            lines = count_lines(source)
            scale_rows.append(dict(lines=lines, k=kc, c=cc, cs=csc, rss=max(kc.rss),
                                   per_line=kc.median() / lines,
                                   net_per_line=(kc.median() - start_cost) / lines,
                                   in_size=os.path.getsize(source), out_size=os.path.getsize(output)))

        print("Measuring the pathological documents ...", file=sys.stderr)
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
        patho_rows = []
        for title, tag, sizes in patho_specs:
            commands = []
            for k, (source, output) in sizes:
                commands += kap_and_cat(f"{tag} {k}", source, output)
            empty = Command("empty kap", [kap, empty_source], empty_output)
            measure(commands + [empty], max(rounds, args.short_rounds))
            entries = []
            for i, (k, (source, output)) in enumerate(sizes):
                kc, cc = commands[3 * i], commands[3 * i + 1]
                in_size = os.path.getsize(source)
                if tag.startswith("a"):
                    in_size += os.path.getsize(source.replace(".txt", "-a.txt"))
                out_size = os.path.getsize(output)
                entries.append(dict(k=kc, c=cc, in_size=in_size, out_size=out_size, rss=max(kc.rss),
                                    per_byte=(kc.median() - empty.median()) / (in_size + out_size) * 1e9,
                                    cpu_per_byte=(kc.cpu_median() - empty.cpu_median()) / (in_size + out_size) * 1e9,
                                    n=k, start=empty.median()))
            patho_rows.append((title, entries))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    # ---------------------------------------------------------------- print
    out = []
    out.append("CPU time (user + system) of KAP against that of `cat` copying KAP's output to a new file, "
               "medians of the same rounds as the wall times below:")
    out.append("")
    out.append("| case | input | KAP CPU | `cat` CPU | ratio KAP / cat (CPU) | `dd bs=64K` CPU | ratio KAP / dd (CPU) "
               "| KAP peak RSS | goal |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        rss_goal = (16 if r["case"] == "4" else 64) * 1024 * 1024
        rss_goal_text = "< 16 MiB" if r["case"] == "4" else "< 64 MiB"
        dd_ratio = r['k'].cpu_median() / max(r['d'].cpu_median(), 1e-6)
        out.append(f"| {r['case']} | {r['input']} | {r['k'].cpu_median() * 1000:.1f} ms | {r['c'].cpu_median() * 1000:.1f} ms "
                   f"| {r['cpu_ratio']:.2f} | {r['d'].cpu_median() * 1000:.1f} ms | {dd_ratio:.2f} "
                   f"| {r['rss'] / 1048576:.1f} MiB "
                   f"| KAP/cat ≤ {r['goal_ratio']:g}: {verdict(r['cpu_ratio'] <= r['goal_ratio'])}; "
                   f"RSS {rss_goal_text}: {verdict(r['rss'] < rss_goal)} |")
    for title, entries in patho_rows:
        if "size" not in title: continue
        e = entries[-1]
        out.append(f"| size steps | {title.replace('100,000', format(e['n'], ','))}; {size_text(e['in_size'])} "
                   f"| {e['k'].cpu_median() * 1000:.1f} ms | — | — | — | — | {e['rss'] / 1048576:.1f} MiB "
                   f"| {e['cpu_per_byte']:.1f} ns per byte ≤ 5: {verdict(e['cpu_per_byte'] <= 5)} |")
    out.append("")
    out.append("Wall time, as before:")
    out.append("")
    out.append("| case | input | KAP | `cat` of KAP's output + `sync` of the copy | ratio KAP / (cat + sync) "
               "| `cat` of KAP's output | ratio KAP / cat | what the sync costs | pandoc | ratio pandoc / KAP "
               "| KAP peak RSS | goals | `dd bs=64K` copy of KAP's output | ratio KAP / dd |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        rss_goal = 3 * r["in_size"] if r["case"] == "4" else 64 * 1024 * 1024
        rss_goal_text = "< 3 × the line" if r["case"] == "4" else "< 64 MB"
        p = r["p"]
        pandoc_ratio = "—"
        if p is not None:
            pandoc_ratio = f"> {p.limit / r['k'].median():.0f}" if p.timed_out else f"{p.median() / r['k'].median():.1f}"
        synced_ratio = r['k'].median() / r['cs'].median()
        out.append(f"| {r['case']} | {r['input']} | {seconds_text(r['k'])} | {seconds_text(r['cs'])} "
                   f"| {synced_ratio:.2f} | {seconds_text(r['c'])} | {r['ratio']:.2f} | {sync_cost(r)} "
                   f"| {seconds_text(p) if pandoc and r['case'] in ('1', '3') else '—'} "
                   f"| {pandoc_ratio} | {r['rss'] / 1048576:.1f} MiB "
                   f"| KAP/(cat + sync) ≤ {r['goal_ratio']:g}: {verdict(synced_ratio <= r['goal_ratio'])}; "
                   f"KAP/cat ≤ {r['goal_ratio']:g}: {verdict(r['ratio'] <= r['goal_ratio'])}; "
                   f"RSS {rss_goal_text}: {verdict(r['rss'] < rss_goal)} "
                   f"| {seconds_text(r['d'])} | {r['k'].median() / r['d'].median():.2f} |")
    base = scale_rows[-1]["net_per_line"]
    nets = [s["net_per_line"] for s in scale_rows]
    flat = max(nets) / min(nets)
    for s in scale_rows:
        ratio = s["k"].median() / s["c"].median()
        out.append(f"| 5 | case 1, {s['lines']:,} source lines; {size_text(s['in_size'])} → "
                   f"{size_text(s['out_size'])} RTF | {seconds_text(s['k'])}: {s['per_line'] * 1e9:.0f} ns/line, "
                   f"{s['net_per_line'] * 1e9:.0f} ns/line above the start "
                   f"({s['net_per_line'] / base:.2f} × the largest) | {seconds_text(s['cs'])} "
                   f"| {s['k'].median() / s['cs'].median():.2f} | {seconds_text(s['c'])} | {ratio:.2f} "
                   f"| {sync_cost(s)} | — | — "
                   f"| {s['rss'] / 1048576:.1f} MiB | RSS < 64 MB: {verdict(s['rss'] < 64 * 1024 * 1024)} | | |")
    out.append("")
    out.append(f"Case 5: time per line above the start of a run (an empty document, {start_cost * 1000:.1f} ms "
               f"including `/usr/bin/time`, measured in the same rounds), from {scaling[0]:,} to {scaling[-1]:,} "
               f"text lines: largest / smallest = {flat:.2f} (goal ≤ 1.5: {verdict(flat <= 1.5)}).")
    out.append("")
    out.append("Pathological documents: each at two sizes; the cost per byte above the start of a run "
               "(source and referenced files counted once, plus the bytes written) must not grow with the size.")
    out.append("")
    out.append("| document | count | input | output | KAP | `cat` of KAP's output | ns per byte (in + out) above the start "
               "| growth of ns per byte | KAP peak RSS | goal |")
    out.append("|---|---|---|---|---|---|---|---|---|---|")
    for title, entries in patho_rows:
        growth = entries[-1]["per_byte"] / entries[0]["per_byte"]
        for i, e in enumerate(entries):
            g = "" if i == 0 else f"{growth:.2f}"
            goal = "" if i == 0 else f"growth ≤ 1.5: {verdict(growth <= 1.5)}"
            out.append(f"| {title} | {e['n']:,} | {size_text(e['in_size'])} | {size_text(e['out_size'])} "
                       f"| {seconds_text(e['k'])} | {seconds_text(e['c'])} | {e['per_byte']:.2f} | {g} "
                       f"| {e['rss'] / 1048576:.1f} MiB | {goal} |")
    table = "\n".join(out)
    print(table)
    if args.results:
        here = os.path.dirname(os.path.abspath(__file__))
        commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                                cwd=here).stdout.strip()
        changed = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no", "--", "app", "convert",
                                  "host", "input", "rtf"], capture_output=True, text=True, cwd=here).stdout.split()
        changed = [c for c in changed if "/" in c]
        if changed: commit += " with uncommitted changes to " + ", ".join(changed)
        cpu = ""
        try:
            with open("/proc/cpuinfo") as f:
                cpu = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
        except OSError:
            pass
        when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
        with open(args.results, "w") as f:
            f.write("# Benchmark results\n\n")
            f.write(f"The last full run of `bench/run`: {when}, commit {commit}; `nproc` "
                    f"{len(os.sched_getaffinity(0))}, {cpu}, {platform.system()} {platform.release()}, "
                    f"load average {load[0]:.1f} when the run began. "
                    f"Times are medians of {rounds} runs ({max(rounds, args.short_rounds)} for case 5 and "
                    f"the pathological documents) taken in turn with the other commands of their row; "
                    f"pandoc {pandoc_version(pandoc)}, run once where one run took longer than "
                    f"{args.pandoc_patience:.0f} s. KAP syncs its new document and, after renaming it over "
                    f"the old one, the folder; `cat` + `sync` gives the copy the same durability (`sync` of the "
                    f"copy and its folder, started from `sh`). `cat` (GNU coreutils 9) copies with copy_file_range, "
                    f"inside the kernel; `dd bs=64K` copies through a buffer in the program, as KAP, which "
                    f"looks at every byte, has to.\n\n")
            f.write(table + "\n")


def sync_cost(r):
    """What syncing the copy (and its folder) adds to `cat` alone."""
    return f"{(r['cs'].median() - r['c'].median()) * 1000:.1f} ms"


def pandoc_version(pandoc):
    if not pandoc: return "not run"
    first = subprocess.run([pandoc, "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    return first.replace("pandoc ", "")


if __name__ == "__main__":
    main()
