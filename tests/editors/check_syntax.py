#!/usr/bin/env python3
"""The editors' colours, read back from the editors themselves.

Vim (and Neovim, when given) with the installed files, and VS Code's
TextMate engine with the generated grammar, colour the same documents:

  - the table (tests/editors/lines.txt): each line's kind and the kind at
    the places it names, written by hand;
  - every keyword, each followed by its argument where it takes one;
  - the tour, and random documents of keywords, arguments, lookalikes,
    comments and text, with LF and with CR LF line ends: each line's kind
    as the program reads it (the reading below, held to `kap --check`'s
    findings of lookalikes and of arguments that look like keywords).

Every character must have the same kind in every editor, problems must be
marked as such (Vim: a group linked to Error or WarningMsg; TextMate: an
invalid.* scope), and the file types and comment settings must be Vim's.
"""

import argparse
import json
import os
import random
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "editors"))
import generate  # noqa: E402  (the names each kind has in each editor)

HERE = os.path.dirname(os.path.abspath(__file__))

VIM_KIND = {group: kind for kind, (group, _, _) in generate.TOKENS.items()}
VIM_KIND["kapMarkedPath"] = "path"
TM_KIND = {scope: kind for kind, (_, _, scope) in generate.TOKENS.items()}
PROBLEMS = {"lookalike", "bad hex", "end backslash"}
ARGUMENTS = {"path": "path", "marked path": "path", "output path": "output path", "prefix": "prefix"}

failures = []


def fail(text):
    failures.append(text)
    if len(failures) <= 60:
        print("FAIL: " + text)


# ---- the reading of a document, line by line --------------------------------


def lookalike(line, keywords):
    """Whether a text line only looks like a keyword, as `--check` says."""
    trimmed = line.strip(" \t")
    if len(trimmed) < 2 or len(trimmed) > 13 or trimmed[0] != "\\":
        return False
    lower = re.sub("[A-Z]", lambda m: m.group(0).lower(), trimmed)
    if lower in keywords:
        return True
    if lower[:-1] not in keywords:
        return False
    last = trimmed[-1]
    return not (last in "{}\\" or (last.isascii() and last.isalpha() and lower[-2].isalpha()))


def line_kinds(lines, keywords):
    kinds = []
    argument = None
    for line in lines:
        if argument:
            kinds.append(argument)
            argument = None
        elif line in keywords:
            kinds.append(keywords[line]["kind"])
            argument = ARGUMENTS.get(keywords[line]["argumentKind"])
        elif line.startswith("#"):
            kinds.append("comment")
        elif lookalike(line, keywords):
            kinds.append("lookalike")
        else:
            kinds.append("text" if line else "empty")
    return kinds


# ---- the documents -----------------------------------------------------------


class Document:
    def __init__(self, name, lines, kinds, places=None, line_end="\n", last_end=True, encoding="utf-8"):
        self.name = name
        self.lines = lines
        self.kinds = kinds
        self.places = places or [[] for _ in lines]
        self.line_end = line_end
        self.last_end = last_end  # whether the last line ends in a line end too
        self.encoding = encoding  # "utf-8-sig" and "utf-16" write a byte order mark

    def variant(self, name, **how):
        return Document(f"{self.name}, {name}", self.lines, self.kinds, self.places,
                        how.get("line_end", self.line_end), how.get("last_end", self.last_end),
                        how.get("encoding", self.encoding))

    def bytes(self):
        text = self.line_end.join(self.lines) + (self.line_end if self.last_end else "")
        return text.encode(self.encoding)


def parse_places(text, where):
    places = []
    if text == "-":
        return places
    for item in text.split(", "):
        columns, kind = item.split("=")
        first, _, last = columns.partition("-")
        if kind not in generate.TOKENS:
            sys.exit(f"{where}: unknown kind {kind!r}")
        places.append((int(first), int(last or first), kind))
    return places


def table_documents(path, keywords):
    documents = []
    with open(path, encoding="utf-8") as f:
        for number, row in enumerate(f.read().split("\n"), 1):
            where = f"{os.path.basename(path)}:{number}"
            if row.startswith(";;") or not row:
                continue
            if row.startswith("== "):
                documents.append(Document(row[3:], [], []))
                continue
            kind, line, places = row.split("\t")
            if kind not in generate.TOKENS and kind != "empty":
                sys.exit(f"{where}: unknown kind {kind!r}")
            documents[-1].lines.append(line)
            documents[-1].kinds.append(kind)
            documents[-1].places.append(parse_places(places, where))
    # The hand-written kinds are the reading's too: the table holds the
    # reading to them, and the reading holds the tour and the random
    # documents to the editors.
    for document in documents:
        for n, (line, want, got) in enumerate(zip(document.lines, document.kinds, line_kinds(document.lines, keywords)), 1):
            if want != got:
                fail(f"table, {document.name!r} line {n} {line!r}: the reading says {got}, the table {want}")
    return documents


def keyword_document(keywords):
    lines = []
    for text, keyword in keywords.items():
        lines.append(text)
        if keyword["argumentKind"]:
            lines.append("\\h1")
    return Document("every keyword", lines, line_kinds(lines, keywords))


def random_lines(rng, keywords):
    texts = list(keywords)
    takers = [t for t in texts if keywords[t]["argumentKind"]]
    lines = []
    for _ in range(400):
        pick = rng.random()
        if pick < 0.35:
            lines.append(rng.choice(takers))
        elif pick < 0.55:
            lines.append(rng.choice(texts))
        elif pick < 0.70:
            word = rng.choice(texts)
            how = rng.randrange(5)
            if how == 0:
                word = word.upper()
            elif how == 1:
                word = " " * rng.randint(1, 2) + word
            elif how == 2:
                word = word + " "
            elif how == 3:
                word = word + rng.choice("x1.:{}\\ ")
            else:
                word = word[:1] + word[1].upper() + word[2:]
            lines.append(word)
        elif pick < 0.78:
            lines.append(rng.choice(["#", "# a comment", "#\\include", " # not one"]))
        elif pick < 0.83:
            lines.append("")
        else:
            lines.append(rng.choice(["plain text", "{\\b bold} and \\'e9", "\\u945 ? \\\\", "ends in \\",
                                     "part.txt ts:A te:B", "\\fs24 big", "\\'zz"]))
    return lines


def random_documents(keywords, count):
    documents = []
    for seed in range(1, count + 1):
        rng = random.Random(seed)
        lines = ["\\output", "out.rtf"] + random_lines(rng, keywords)
        kinds = line_kinds(lines, keywords)
        documents.append(Document(f"random {seed}", lines, kinds))
    # The same colours whatever the line ends, the last line's end or the
    # encoding (the program reads UTF-8 with or without its mark, and UTF-16).
    first, second, third = documents
    documents += [first.variant("CR LF", line_end="\r\n"), first.variant("UTF-8 with its mark", encoding="utf-8-sig"),
                  first.variant("UTF-16", encoding="utf-16"), second.variant("no line end at the end", last_end=False),
                  third.variant("CR LF, no line end at the end", line_end="\r\n", last_end=False),
                  third.variant("CR", line_end="\r")]
    return documents


def tour_document(path, keywords):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines[-1] == "":
        lines.pop()
    return Document("the tour", lines, line_kinds(lines, keywords))


# ---- what `kap --check` says of a document -----------------------------------


def check_findings(kap, path):
    """The lines --check calls lookalikes, and the argument lines it says are no keyword or comment."""
    run = subprocess.run([kap, "--check", path], capture_output=True, cwd=os.path.dirname(path))
    looks, arguments = set(), set()
    for line in run.stderr.decode("utf-8", "replace").splitlines():
        m = re.match(r"[^:]*:(\d+): warning: (.*)", line)
        if not m:
            continue
        if re.search(r" is text, not the keyword ", m.group(2)):
            looks.add(int(m.group(1)))
        elif re.search(r"is its argument, so .* is not a (keyword|comment) here", m.group(2)):
            arguments.add(int(m.group(1)))
    return looks, arguments


def hold_reading_to_check(document, path, kap, keywords):
    looks, arguments = check_findings(kap, path)
    if document.name.startswith("random ") and (len(looks) < 10 or len(arguments) < 10):
        fail(f"{document.name}: --check names only {len(looks)} lookalikes and {len(arguments)} "
             "arguments that look like commands: the document tries too little")
    for n, (line, kind) in enumerate(zip(document.lines, document.kinds), 1):
        if (kind == "lookalike") != (n in looks):
            fail(f"{document.name} line {n} {line!r}: the reading says {kind}, --check "
                 f"{'calls it a lookalike' if n in looks else 'does not call it a lookalike'}")
        looks_like_command = line in keywords or line.startswith("#")
        is_argument = kind in ("path", "prefix")
        if is_argument and looks_like_command and n not in arguments:
            fail(f"{document.name} line {n} {line!r}: an argument to the reading, not to --check")
        if n in arguments and not is_argument:
            fail(f"{document.name} line {n} {line!r}: an argument to --check, {kind} to the reading")


# ---- the editors -------------------------------------------------------------


def read_vim_dump(path, lines):
    """[line][byte column] -> (outer kind, inner kind, linked group), and the buffer's settings."""
    kinds = [dict() for _ in lines]
    settings = ""
    with open(path, encoding="utf-8") as f:
        for row in f.read().splitlines():
            if row.startswith("filetype "):
                settings = row
                continue
            l, c, outer, inner, linked = row.split(" ")
            kinds[int(l) - 1][int(c)] = (VIM_KIND.get(outer, outer), VIM_KIND.get(inner, inner), linked)
    return kinds, settings


def run_vim(program, dump_script, document_path, dump_path, env):
    # Whatever the locale, the buffer is UTF-8, so columns are UTF-8 bytes.
    # Lines that end in CR alone are lines too, as README tells a user to set.
    commands = ["--cmd", "set encoding=utf-8", "--cmd", "set fileformats=unix,dos,mac", "--cmd", "filetype plugin on", "--cmd", "syntax on", "-c", f"let g:kap_dump = '{dump_path}'",
                "-c", f"source {dump_script}", "-c", "qa!", document_path]
    if os.path.basename(program).startswith("nvim"):
        argv = [program, "--headless", "-u", "NONE", "-i", "NONE", "-n"] + commands
    else:
        argv = [program, "-es", "-u", "NONE", "-i", "NONE", "-N", "-n"] + commands
    run = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    if not os.path.exists(dump_path):
        sys.exit(f"{program} wrote nothing for {document_path}: {run.stderr.decode(errors='replace')}")


def byte_to_utf16(line):
    """Byte column (from 1) of each character's first byte -> its UTF-16 offset."""
    columns = {}
    byte, unit = 1, 0
    for ch in line:
        columns[byte] = unit
        byte += len(ch.encode("utf-8"))
        unit += 2 if ord(ch) > 0xFFFF else 1
    return columns


def tm_kinds(tokens, line):
    """Byte column -> (line scope kind, innermost kind, innermost scope), at each character's first byte."""
    by_unit = {}
    for token in tokens:
        for unit in range(token["start"], token["end"]):
            scopes = token["scopes"]
            outer = TM_KIND.get(scopes[1], scopes[1]) if len(scopes) > 1 else "-"
            inner = TM_KIND.get(scopes[-1], scopes[-1]) if len(scopes) > 1 else "-"
            by_unit[unit] = (outer, inner, scopes[-1])
    return {byte: by_unit.get(unit, ("-", "-", "-")) for byte, unit in byte_to_utf16(line).items()}


def line_kind_of(outer):
    return "path" if outer in ("marker", "marker key") else outer


def compare(document, vim, tm, editor):
    for n, line in enumerate(document.lines, 1):
        want = document.kinds[n - 1]
        where = f"{document.name} line {n} {line!r}"
        if not line:
            continue  # nothing to colour; what it is shows on the line after it
        starts = byte_to_utf16(line)
        v, t = vim[n - 1], tm[n - 1]
        got_v = line_kind_of(v.get(1, ("-",))[0])
        got_t = line_kind_of(t.get(1, ("-",))[0])
        if got_v != want:
            fail(f"{where}: {editor} colours the line as {got_v}, not {want}")
        if got_t != want:
            fail(f"{where}: TextMate colours the line as {got_t}, not {want}")
        for first, last, kind in document.places[n - 1]:
            for column in range(first, last + 1):
                if column not in starts:
                    continue
                if v.get(column, ("-", "-"))[1] != kind:
                    fail(f"{where}, column {column}: {editor} says {v.get(column, ('-', '-'))[1]}, not {kind}")
                if t.get(column, ("-", "-"))[1] != kind:
                    fail(f"{where}, column {column}: TextMate says {t.get(column, ('-', '-'))[1]}, not {kind}")
        for column in starts:
            vo, vi, linked = v.get(column, ("-", "-", "-"))
            _, ti, scope = t.get(column, ("-", "-", "-"))
            if vi != ti:
                fail(f"{where}, column {column}: {editor} says {vi}, TextMate {ti}")
            if (vi in PROBLEMS) != (linked in ("Error", "WarningMsg")):
                fail(f"{where}, column {column}: {editor}'s {vi} is linked to {linked}")
            if (ti in PROBLEMS) != scope.startswith("invalid."):
                fail(f"{where}, column {column}: TextMate's {ti} has the scope {scope}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--description", required=True)
    parser.add_argument("--grammar", required=True)
    parser.add_argument("--vim-env", required=True, help="JSON: {program: {environment variables}}")
    parser.add_argument("--kap", required=True)
    parser.add_argument("--tour", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--node-modules", required=True)
    args = parser.parse_args()

    keywords = {k["text"]: k for k in generate.load(args.description)}
    documents = table_documents(os.path.join(HERE, "lines.txt"), keywords)
    documents.append(keyword_document(keywords))
    tour = tour_document(args.tour, keywords)
    documents += [tour, tour.variant("UTF-16, CR LF", encoding="utf-16", line_end="\r\n")]
    documents += random_documents(keywords, 3)

    paths = []
    for i, document in enumerate(documents):
        path = os.path.join(args.work, f"doc{i}.kap")
        with open(path, "wb") as f:
            f.write(document.bytes())
        paths.append(path)
        if document.name.startswith(("random", "the tour")):
            hold_reading_to_check(document, path, args.kap, keywords)
    print(f"the reading: {len(documents)} documents, held to the table and to --check")

    tm_out = os.path.join(args.work, "textmate.json")
    env = dict(os.environ, NODE_PATH=args.node_modules)
    subprocess.run(["node", os.path.join(HERE, "tokenize.js"), args.grammar, tm_out] + paths, env=env, check=True)
    with open(tm_out, encoding="utf-8") as f:
        textmate = json.load(f)

    programs = json.loads(args.vim_env)
    for program, extra in programs.items():
        editor = os.path.basename(program)
        env = dict(os.environ, **extra)
        for i, (document, path) in enumerate(zip(documents, paths)):
            dump = os.path.join(args.work, f"{editor}{i}.txt")
            run_vim(program, os.path.join(HERE, "dump_vim.vim"), path, dump, env)
            vim, settings = read_vim_dump(dump, document.lines)
            if not settings.startswith("filetype kap commentstring #%s comments "):
                fail(f"{editor}, {document.name}: the buffer's settings are [{settings}]")
            tm = [tm_kinds(tokens, line) for tokens, line in zip(textmate[path], document.lines)]
            if len(tm) != len(document.lines):
                fail(f"TextMate, {document.name}: {len(tm)} lines, not {len(document.lines)}")
                continue
            compare(document, vim, tm, editor)
        print(f"{editor}: {len(documents)} documents, "
              f"{sum(len(d.lines) for d in documents)} lines read back")

        # Which files are KAP documents, and which not.
        for name, text, want in [
            ("a.kap", "plain\n", "kap"),
            ("first.txt", "\\output\nx.rtf\n", "kap"),
            ("fifth.txt", "# 1\n# 2\n# 3\n# 4\n\\output\nx.rtf\n", "kap"),
            ("sixth.txt", "# 1\n# 2\n# 3\n# 4\n# 5\n\\output\nx.rtf\n", "text"),
            ("blank.txt", " \\output\nx.rtf\n", "text"),
            ("dos.txt", "# 1\r\n\\output\r\nx.rtf\r\n", "kap"),
            ("marked.txt", "\ufeff\\output\nx.rtf\n", "kap"),
            ("notes.md", "\\output\nx.rtf\n", "markdown"),
        ]:
            path = os.path.join(args.work, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            dump = os.path.join(args.work, f"{editor}-{name}.dump")
            run_vim(program, os.path.join(HERE, "dump_vim.vim"), path, dump, env)
            _, settings = read_vim_dump(dump, text.split("\n"))
            got = settings.split(" ")[1] if settings else "?"
            if got != want:
                fail(f"{editor}: {name} {text!r} has the file type {got!r}, not {want!r}")

    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print(f"All editor checks passed ({len(documents)} documents in {len(programs)} Vim(s) and TextMate).")


if __name__ == "__main__":
    main()
