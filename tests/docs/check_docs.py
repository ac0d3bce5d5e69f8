#!/usr/bin/env python3
"""Holds the documentation to the program (run by tests/docs/run, after the
build): the README's shell sessions, `kap --help` against the man page, and
the files the README links to against what is installed.

  check_docs.py [--keep]     (--keep leaves the temporary folder, and says where)

A shell session is a code block (fenced, or indented by four blanks) of one
of SESSION_SECTIONS with lines that start with "$ ": each is a command, run
by bash in a fresh folder of the block's own (build/kap there is this
tree's; HOME is the folder, so "~/" works too), and the lines up to the next
command are its output, standard output and standard error together, as a
terminal shows them. A command line that ends in a backslash goes on on the
next line. A block with a "$ " line is a session through and through
(what stands before its first command is left out); blocks without one (a
command to type, a drawing) are left alone."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build"
KAP = BUILD / "kap"
README = ROOT / "README.md"
MAN_PAGE = ROOT / "docs" / "kap.1"

# The README's sections whose sessions are run. Each must be there; the
# first two have sessions of their own at least.
SESSION_SECTIONS = [
    "Characters and encodings",
    "Messages and exit codes",
    "Checking a document",
    "Converting a document from someone else",
    "How large a document may grow",
]
SECTIONS_WITH_SESSIONS = ["Characters and encodings", "Checking a document"]

failures = 0


def ok(text):
    print(f"ok:   {text}")


def fail(text, details=""):
    global failures
    failures += 1
    print(f"FAIL: {text}")
    for line in details.splitlines():
        print(f"      {line}")


# ---- the README ---------------------------------------------------------------


def sections(markdown):
    """The level-2 sections: title -> their lines (the heading left out)."""
    found = {}
    title = None
    for line in markdown.split("\n"):
        if line.startswith("## "):
            title = line[3:].strip()
            found[title] = []
        elif title is not None:
            found[title].append(line)
    return found


def code_blocks(lines):
    """The code blocks of a section's lines, each as its lines: fenced ones
    (``` or ~~~) and indented ones (four blanks, after a blank line)."""
    blocks = []
    i = 0
    previous_blank = True
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^ {0,3}(`{3,}|~{3,})", line)
        if fence:
            marker = fence.group(1)
            block = []
            i += 1
            while i < len(lines) and not lines[i].lstrip().startswith(marker):
                block.append(lines[i])
                i += 1
            blocks.append(block)
            i += 1
            previous_blank = False
            continue
        if previous_blank and line.startswith("    ") and line.strip():
            block = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                block.append(lines[i][4:])
                i += 1
            while block and not block[-1].strip():
                block.pop()
            blocks.append(block)
            previous_blank = True
            continue
        previous_blank = not line.strip()
        i += 1
    return blocks


def session(block):
    """The commands of a block with the output each shows, or [] when the
    block holds no "$ " line."""
    steps = []
    i = 0
    while i < len(block):
        line = block[i]
        i += 1
        if not line.startswith("$ "):
            if steps:
                steps[-1][1].append(line)
            continue
        command = line[2:]
        while command.endswith("\\") and i < len(block):
            command = command[:-1] + "\n" + block[i]
            i += 1
        steps.append((command, []))
    return steps


def run_session(steps, folder):
    """Runs the commands in `folder`; the output of each, as lines."""
    (folder / "build").mkdir()
    (folder / "build" / "kap").symlink_to(KAP)
    env = dict(os.environ, HOME=str(folder), LC_ALL="C.UTF-8")
    outputs = []
    for command, _ in steps:
        # In a process group of its own, so that a command that hangs is
        # stopped with everything it started.
        process = subprocess.Popen(["bash", "-c", command], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            data, _ = process.communicate(timeout=300)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            data, _ = process.communicate()
            data += b"(still running after 300 seconds: stopped)\n"
        text = data.decode("utf-8", "backslashreplace")
        # A terminal shows the CR of a CR LF line end (an RTF line's) as nothing.
        outputs.append([line.rstrip("\r") for line in text.split("\n")][:-1] if text else [])
    return outputs


def check_sessions(tmp):
    found = sections(README.read_text(encoding="utf-8"))
    for title in SESSION_SECTIONS:
        if title not in found:
            fail(f'README has no section "{title}" any more: its sessions are not run')
            continue
        sessions = [s for s in (session(b) for b in code_blocks(found[title])) if s]
        if not sessions and title in SECTIONS_WITH_SESSIONS:
            fail(f'README\'s "{title}" shows no shell session ("$ " lines) any more')
        for number, steps in enumerate(sessions, 1):
            folder = tmp / f"{len(list(tmp.iterdir())) + 1}"
            folder.mkdir()
            outputs = run_session(steps, folder)
            where = f'"{title}", session {number}'
            wrong = [(command, shown, got) for (command, shown), got in zip(steps, outputs) if shown != got]
            if not wrong:
                ok(f"{where}: {len(steps)} command(s) show the output the README shows")
                continue
            details = []
            for command, shown, got in wrong:
                details.append(f"$ {command}")
                details += [f"  README:  {line}" for line in shown] or ["  README:  (nothing)"]
                details += [f"  program: {line}" for line in got] or ["  program: (nothing)"]
            fail(f"{where}: the output differs from the README's", "\n".join(details))


# ---- --help against the man page ------------------------------------------------


def rendered_man_page():
    """The man page as text, each paragraph on one line."""
    done = subprocess.run(["groff", "-t", "-man", "-Tascii", "-P-cbou", "-rLL=2000n", str(MAN_PAGE)],
                          capture_output=True, text=True, check=True)
    return done.stdout


def man_sections(text):
    found = {}
    title = None
    for line in text.split("\n"):
        if re.match(r"^[A-Z][A-Z ]+$", line):
            title = line
            found[title] = []
        elif title is not None:
            found[title].append(line)
    return found


def normal(text):
    return " ".join(text.split())


def tagged_paragraphs(lines):
    """The tagged paragraphs (.TP) of a rendered section: tag -> text. A tag
    stands at the indent of the section, its text at the next: below the tag,
    or on the same line when the tag is short."""
    entries = {}
    tag = None
    for i, line in enumerate(lines):
        inline = re.match(r"^ {7}(\S{1,6}) {2,}(\S.*)$", line)
        below = re.match(r"^ {7}(\S.*)$", line) and i + 1 < len(lines) and lines[i + 1].startswith(" " * 14)
        if inline:
            tag = inline.group(1)
            entries[tag] = inline.group(2)
        elif below:
            tag = line.strip()
            entries[tag] = ""
        elif tag is not None and line.startswith(" " * 14):
            entries[tag] += " " + line.strip()
        else:
            tag = None
    return {normal(k): normal(v) for k, v in entries.items()}


def help_parts(text):
    """The usage lines, the option tags and the exit status of --help."""
    lines = text.split("\n")
    usage = []
    for line in lines:
        if line.startswith("Usage: "):
            usage.append(line[len("Usage: "):])
        elif usage and line.startswith("       kap"):
            usage.append(line.strip())
        elif usage:
            break
    options = []
    for line in lines:
        tag = re.match(r"^(  -\S.*?|      --\S.*?)(?: {2,}|$)", line)
        if tag:
            options.append(normal(tag.group(1)))
    codes = {}
    code = None
    start = lines.index("Exit status:") + 1 if "Exit status:" in lines else len(lines)
    for line in lines[start:]:
        entry = re.match(r"^  (\d)  (\S.*)$", line)
        if entry:
            code = entry.group(1)
            codes[code] = entry.group(2)
        elif code is not None and line.startswith("     ") and line.strip():
            codes[code] += " " + line.strip()
        else:
            break
    return usage, options, {k: normal(v) for k, v in codes.items()}


def option_words(forms):
    return sorted({word for form in forms for word in re.findall(r"(?<![\w-])--?[a-z][\w-]*", form)})


def first_difference(a, b):
    wa, wb = a.split(), b.split()
    for i, (x, y) in enumerate(zip(wa, wb)):
        if x != y:
            return f'word {i + 1}: man page "{x}", --help "{y}"'
    return f"one text stops after {min(len(wa), len(wb))} words"


def check_help():
    man = man_sections(rendered_man_page())
    missing = [name for name in ("SYNOPSIS", "OPTIONS", "EXIT STATUS") if name not in man]
    if missing:
        fail(f"the man page has no {', '.join(missing)}")
        return
    done = subprocess.run([str(KAP), "--help"], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"kap --help exits with {done.returncode}")
        return
    usage, help_options, help_codes = help_parts(done.stdout)

    synopsis = [normal(line) for line in man["SYNOPSIS"] if line.strip()]
    if [form.lower() for form in synopsis] == [form.lower() for form in usage]:
        ok(f"--help's usage is the man page's synopsis: {len(usage)} forms, in its order")
    else:
        fail("--help's usage is not the man page's synopsis",
             "man page: " + " / ".join(synopsis) + "\n--help:   " + " / ".join(usage))

    man_options = list(tagged_paragraphs(man["OPTIONS"]))
    if sorted(t.lower() for t in man_options) == sorted(t.lower() for t in help_options):
        ok(f"--help lists the man page's options: {', '.join(man_options)}")
    else:
        fail("--help's options are not the man page's",
             "man page: " + " / ".join(man_options) + "\n--help:   " + " / ".join(help_options))
    words = {"the man page's synopsis": option_words(synopsis), "its OPTIONS": option_words(man_options),
             "--help's usage": option_words(usage), "--help's options": option_words(help_options)}
    if len({tuple(w) for w in words.values()}) == 1:
        ok(f"the synopsis and the options name the same options: {' '.join(words['its OPTIONS'])}")
    else:
        fail("the usage and the options name different options",
             "\n".join(f"{where}: {' '.join(w)}" for where, w in words.items()))

    man_codes = tagged_paragraphs(man["EXIT STATUS"])
    if sorted(man_codes) != sorted(help_codes):
        fail("--help and the man page give other exit codes",
             f"man page: {' '.join(sorted(man_codes))}\n--help:   {' '.join(sorted(help_codes))}")
        return
    for code in sorted(man_codes):
        if man_codes[code] == help_codes[code]:
            ok(f"exit status {code}: --help says the man page's causes ({len(man_codes[code].split())} words)")
        else:
            fail(f"exit status {code}: --help and the man page give other causes "
                 f"({first_difference(man_codes[code], help_codes[code])})",
                 f"man page: {man_codes[code]}\n--help:   {help_codes[code]}")


# ---- what the README links to, installed ------------------------------------------


def readme_files():
    """The files the README links to or shows, by the path it gives, in the
    order it gives them first: Markdown links and images, reference
    definitions and HTML images; not in code, not addresses, not anchors."""
    text = README.read_text(encoding="utf-8")
    text = re.sub(r"^ {0,3}(```|~~~).*?^ {0,3}\1[^\n]*$", "", text, flags=re.S | re.M)
    text = re.sub(r"`[^`\n]*`", "", text)
    targets = re.findall(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)", text)
    targets += re.findall(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)", text, flags=re.M)
    targets += re.findall(r"<img\b[^>]*\bsrc=\"([^\"]+)\"", text)
    files = []
    for target in targets:
        target = target.split("#")[0]
        if not target or re.match(r"^[a-z][a-z0-9+.-]*:", target, flags=re.I) or target.startswith("/"):
            continue
        if target not in files:
            files.append(target)
    return files


def check_installed(tmp):
    files = readme_files()
    absent = [f for f in files if not (ROOT / f).is_file()]
    if absent:
        fail("the README links to files the tree does not have", "\n".join(absent))
    if not files:
        fail("found no link or picture in the README: the search for them is broken")
        return
    prefix = tmp / "prefix"
    done = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        fail("cmake --install failed", done.stdout + done.stderr)
        return
    done = subprocess.run(["cpack", "--config", str(BUILD / "CPackConfig.cmake"), "-G", "DEB", "-B",
                           str(tmp / "cpack")], capture_output=True, text=True)
    debs = sorted((tmp / "cpack").glob("*.deb"))
    if done.returncode != 0 or len(debs) != 1:
        fail("cpack -G DEB made no package", done.stdout + done.stderr)
        return
    unpacked = tmp / "deb"
    subprocess.run(["dpkg-deb", "-x", str(debs[0]), str(unpacked)], check=True)

    for where, doc in (("cmake --install", prefix / "share/doc/kap"), (debs[0].name, unpacked / "usr/share/doc/kap")):
        wrong = []
        for name in ["README.md"] + files:
            installed = doc / name
            if not installed.is_file():
                wrong.append(f"{name}: not installed")
            elif (ROOT / name).is_file() and installed.read_bytes() != (ROOT / name).read_bytes():
                wrong.append(f"{name}: installed, but not the tree's")
        if wrong:
            fail(f"{where}: the README's files are not all beside it", "\n".join(wrong))
        else:
            ok(f"{where}: the README and the {len(files)} files it links to or shows lie beside it "
               f"({', '.join(files)})")


# ---- the markup's table ----------------------------------------------------------

def check_keyword_table():
    """README's table of keywords names exactly the keywords of the program's
    own table (the syntax description the build writes from it), and what it
    says a keyword takes is what the table says."""
    import json
    description = BUILD / "editors" / "kap-syntax.json"
    if not description.is_file():
        fail(f"no {description}: the build writes it from the keyword table")
        return
    table = {k["text"]: k for k in json.loads(description.read_text(encoding="utf-8"))["keywords"]}
    markup = sections(README.read_text(encoding="utf-8")).get("The markup", [])
    named = {}
    for line in markup:
        if not line.startswith("| `\\"):
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        words = re.findall(r"`(\\[^`]+)`", cells[0])
        # "\font1` ... `\font4": the row names the first and last of a run.
        if "…" in cells[0] and len(words) == 2:
            stem = words[0].rstrip("0123456789")
            first, last = int(words[0][len(stem):]), int(words[1][len(stem):])
            words = [f"{stem}{n}" for n in range(first, last + 1)]
        for word in words:
            named[word] = cells[1] != ""
    missing = sorted(set(table) - set(named))
    unknown = sorted(set(named) - set(table))
    wrong = sorted(w for w in set(named) & set(table) if named[w] != (table[w]["argument"] != ""))
    if missing or unknown or wrong:
        fail("README's table of keywords is the program's",
             f"not in README: {missing}\nnot keywords: {unknown}\nargument said otherwise: {wrong}")
    else:
        ok(f"README's table names the {len(table)} keywords of the program's table, each with its argument or none")


def main():
    keep = "--keep" in sys.argv[1:]
    if not KAP.is_file():
        print(f"FAIL: no {KAP}: build first (tests/docs/run does)")
        return 1
    tmp = Path(tempfile.mkdtemp(prefix="kap-docs."))
    try:
        sessions = tmp / "sessions"
        sessions.mkdir()
        check_sessions(sessions)
        check_help()
        check_keyword_table()
        check_installed(tmp)
    finally:
        if keep:
            print(f"kept: {tmp}")
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print(f"{failures} documentation check(s) failed")
        return 1
    print("All documentation checks passed.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
