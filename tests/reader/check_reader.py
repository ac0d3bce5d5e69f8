#!/usr/bin/env python3
"""The word-processor check: KAP converts the tour and the documents in
tests/reader/documents/, LibreOffice opens every RTF it wrote, and what
LibreOffice shows (its own flat ODT export, and a PDF) must be what the
markup asks for.

What a reader should see is worked out here from the source documents alone,
by the meaning of the markup: which lines are text, what the commands do to
the format, what \\include, \\diagram and the pictures bring in. Text lines
are RTF, so a small RTF reading of them (escapes, groups, the few control
words the documents use) gives their visible text. That expectation is then
compared with LibreOffice's paragraphs, character by character: text, line
breaks, tabs, pictures, size, weight, slant, underline, font, colour,
alignment and page breaks. On top of that, the tour's own lines are held to
fixed values (headings 14, 12, 10 and 8 pt bold, ...) so that a mistake
shared by KAP and this model cannot hide.

Standard library only. Run from the top folder: tests/reader/run.
Usage: check_reader.py [--screenshot]   (--screenshot also copies page 1
of the tour to docs/tour-page1.png)
"""
import base64
import collections
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

TOUR = "examples/tour/tour.txt"
DOCUMENTS = ["examples/hello/hello.txt"] + sorted(glob.glob("tests/reader/documents/*.txt"))
OUT = "build/reader"
SCREENSHOT = "docs/tour-page1.png"
KAP = os.environ.get("KAP_PROGRAM", "build/kap")
SOFFICE_TIMEOUT = 180

STYLE_KEYWORDS = (
    ["\\h1", "\\h2", "\\h3", "\\h4", "\\standard", "\\subscript", "\\quote", "\\note"]
    + ["\\font%d" % n for n in range(1, 5)]
    + ["\\bold", "\\italic", "\\underline", "\\nobold", "\\noitalic", "\\nounderline"]
    + ["\\left", "\\right", "\\center", "\\distributed", "\\justified"]
    + ["\\color%d" % n for n in range(1, 6)]
    + ["\\size+", "\\size++", "\\size-", "\\size--"])
ARGUMENT_KEYWORDS = ["\\local", "\\output", "\\include", "\\diagram", "\\minipic", "\\midpic", "\\bigpic"]
BREAK_KEYWORDS = ["\\tab", "\\line", "\\page", "\\par"]
KEYWORDS = set(STYLE_KEYWORDS + ARGUMENT_KEYWORDS + BREAK_KEYWORDS)
assert len(KEYWORDS) == 43

# The document header's tables, as a reader names them.
FONTS = {1: "Courier New", 2: "Arial", 3: "Times New Roman", 4: "Monotype Corsiva"}
COLOURS = {1: "#000000", 2: "#ff0000", 3: "#0000ff", 4: "#008200", 5: "#969696"}
PICTURE_WIDTH_CM = {"\\minipic": 7.5, "\\midpic": 11.0, "\\bigpic": 15.0}

PICTURE = "\ufffc"  # stands for an embedded picture in a paragraph's text

Format = collections.namedtuple("Format", "underline italic bold font size colour align")
START = Format(False, False, False, 1, 20, 1, "left")
DIAGRAM = Format(False, False, False, 1, 14, 1, "left")


def preset(bold, size, italic=False, font=1, colour=1, align="left"):
    return Format(False, italic, bold, font, size, colour, align)


PRESETS = {
    "\\h1": preset(True, 28), "\\h2": preset(True, 24), "\\h3": preset(True, 20), "\\h4": preset(True, 16),
    "\\standard": preset(False, 16), "\\subscript": preset(False, 14, italic=True),
    "\\quote": preset(False, 16, font=4), "\\note": preset(False, 14, colour=3, align="right"),
}


def apply_style(fmt, keyword):
    if keyword in PRESETS:
        return PRESETS[keyword]
    single = {
        "\\bold": {"bold": True}, "\\nobold": {"bold": False},
        "\\italic": {"italic": True}, "\\noitalic": {"italic": False},
        "\\underline": {"underline": True}, "\\nounderline": {"underline": False},
        "\\left": {"align": "left"}, "\\right": {"align": "right"}, "\\center": {"align": "center"},
        "\\distributed": {"align": "distributed"}, "\\justified": {"align": "justified"},
        "\\size+": {"size": fmt.size + 1}, "\\size++": {"size": fmt.size + 2},
        "\\size-": {"size": fmt.size - 1}, "\\size--": {"size": fmt.size - 2},
    }
    for n in range(1, 5):
        single["\\font%d" % n] = {"font": n}
    for n in range(1, 6):
        single["\\color%d" % n] = {"colour": n}
    return fmt._replace(**single[keyword])


# ---------------------------------------------------------------- the source

def file_lines(path):
    """The lines of a file as KAP reads them: LF, CR, CR LF and NUL end a
    line; a final line end adds no empty line. A file that cannot be read has
    no lines."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return []
    lines, i, start = [], 0, 0
    while i < len(data):
        b = data[i]
        if b in (0, 10, 13):
            lines.append(data[start:i])
            if b == 13 and i + 1 < len(data) and data[i + 1] == 10:
                i += 1
            start = i + 1
        i += 1
    if start < len(data):
        lines.append(data[start:])
    return [line.decode("cp1252", "replace") for line in lines]


def include_spec_parts(spec):
    """Cuts a marked include argument into path, start marker and end
    marker, byte positions as KAP counts them (one separator byte before each
    tag is dropped)."""
    def mid(text, start, length):
        start = max(start, 1)
        length = max(length, 0)
        return text[start - 1:start - 1 + length]
    p = spec.find("ts:") + 1
    q = spec.find("te:") + 1
    path = mid(spec, 0, p - 2)
    end = mid(spec, q + 3, len(spec) - q - 2)
    start = mid(spec, p + 3, len(spec) - len(path) - len(end) - 8)
    return path, start, end


def remove_all(text, pattern):
    return text.replace(pattern, "") if pattern else text


def marked_lines(path, start, end):
    inside, copied = False, []
    for line in file_lines(path):
        if start and start in line:
            inside = True
        if end and end in line:
            copied.append(remove_all(remove_all(line, end), start))
            inside = False
        elif inside:
            copied.append(remove_all(remove_all(line, start), end))
    return copied


def picture_kind(path):
    """png or jpeg, by the path's extension as KAP tells it."""
    i = len(path) - 1
    while i >= 0 and path[i] not in "./\\ ":
        i -= 1
    if i <= 0 or path[i] != "." or path[i - 1] in "/\\":
        return "jpeg"
    extension = path[i + 1:].split('"', 1)[0].lower()
    return "png" if extension == "png" else "jpeg"


Picture = collections.namedtuple("Picture", "path kind width data")


class Source:
    """One source document and the stream of blocks it asks for: format
    prefixes, RTF fragments (text lines, copied lines, break words) and
    pictures, in document order."""

    def __init__(self, path):
        self.path = path
        self.lines = file_lines(path)
        self.output = self._output_path()
        self.stream = []
        self.commands = set()
        self.include_forms = set()
        self.text_lines = 0
        self._walk()

    def _output_path(self):
        for k, line in enumerate(self.lines):
            if line == "\\output":
                return self.lines[k + 1] if k + 1 < len(self.lines) else ""
        return self.lines[0] if self.lines else ""

    def _walk(self):
        fmt, local, lines, k = START, "", self.lines, 0
        while k < len(lines):
            line = lines[k]
            argument = lines[k + 1] if k + 1 < len(lines) else ""
            if line.startswith("#"):
                pass
            elif line in KEYWORDS:
                self.commands.add(line)
                if line in ARGUMENT_KEYWORDS:
                    k += 1
                if line == "\\local":
                    local = argument
                elif line in STYLE_KEYWORDS:
                    fmt = apply_style(fmt, line)
                elif line in BREAK_KEYWORDS:
                    self.stream.append(("rtf", line))
                elif line == "\\include":
                    self.stream.append(("prefix", fmt))
                    spec = local + argument
                    if "ts:" in spec:
                        self.include_forms.add("marked")
                        copied = marked_lines(*include_spec_parts(spec))
                    else:
                        self.include_forms.add("whole")
                        copied = file_lines(spec)
                    for copy in copied:
                        self.stream += [("rtf", copy), ("rtf", "\\line")]
                elif line == "\\diagram":
                    fmt = DIAGRAM
                    self.stream.append(("prefix", fmt))
                    for copy in file_lines(local + argument):
                        self.stream += [("rtf", copy), ("rtf", "\\line")]
                elif line in PICTURE_WIDTH_CM:
                    path = local + argument
                    try:
                        with open(path, "rb") as f:
                            data = f.read()
                    except OSError:
                        data = b""
                    self.stream.append(("prefix", fmt))
                    self.stream.append(("picture", Picture(path, picture_kind(path), PICTURE_WIDTH_CM[line], data)))
                    self.stream.append(("rtf", " "))  # the one-blank line after the picture group
            else:
                self.text_lines += 1
                self.stream += [("prefix", fmt), ("rtf", line), ("rtf", "\\par")]
            k += 1


# ------------------------------------------------- what a reader should show

class Paragraph:
    def __init__(self):
        self.chars = []  # (character, Format)
        self.align = None
        self.page_before = False

    def text(self):
        return "".join(c for c, _ in self.chars)


RTF_WORD = re.compile(r"([a-zA-Z]+)(-?\d+)?( )?")


def expected_paragraphs(source):
    """Reads the block stream as an RTF reader would: the prefix sets the
    whole format, groups keep and restore it, \\par ends a paragraph, \\line
    breaks a line, \\page starts the next paragraph on a new page."""
    paragraphs, pictures = [Paragraph()], []
    state = {"fmt": START}
    stack = []

    def end_paragraph(page=False):
        current = paragraphs[-1]
        if page and not current.chars:
            current.page_before = True
            return
        current.align = state["fmt"].align
        paragraphs.append(Paragraph())
        paragraphs[-1].page_before = page

    def put(ch):
        paragraphs[-1].chars.append((ch, state["fmt"]))

    def word(name, param):
        fmt = state["fmt"]
        on = param != "0"
        changes = {
            "b": {"bold": on}, "i": {"italic": on}, "ul": {"underline": on}, "ulnone": {"underline": False},
            "ql": {"align": "left"}, "qr": {"align": "right"}, "qc": {"align": "center"},
            "qj": {"align": "justified"}, "qd": {"align": "distributed"},
        }
        if name == "par":
            end_paragraph()
        elif name == "page":
            end_paragraph(page=True)
        elif name == "line":
            put("\n")
        elif name == "tab":
            put("\t")
        elif name in changes:
            state["fmt"] = fmt._replace(**changes[name])
        elif name == "f" and param:
            state["fmt"] = fmt._replace(font=int(param))
        elif name == "fs" and param:
            state["fmt"] = fmt._replace(size=int(param))
        elif name == "cf" and param:
            state["fmt"] = fmt._replace(colour=int(param))
        # any other word is one a reader does not show

    def fragment(text):
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\\":
                if i + 1 == len(text):  # a backslash before the line end is a paragraph end
                    end_paragraph()
                    i += 1
                    continue
                nxt = text[i + 1]
                if nxt in "\\{}":
                    put(nxt)
                    i += 2
                    continue
                if nxt == "'" and re.fullmatch(r"[0-9a-fA-F]{2}", text[i + 2:i + 4]):
                    put(bytes([int(text[i + 2:i + 4], 16)]).decode("cp1252", "replace"))
                    i += 4
                    continue
                m = RTF_WORD.match(text, i + 1)
                if m:
                    word(m.group(1), m.group(2))
                    i = m.end()
                    continue
                if nxt == "~":
                    put("\u00a0")
                i += 2
            elif c == "{":
                stack.append(state["fmt"])
                i += 1
            elif c == "}":
                if stack:
                    state["fmt"] = stack.pop()
                i += 1
            else:
                put(c)
                i += 1

    for kind, value in source.stream:
        if kind == "prefix":
            state["fmt"] = value  # inside a group a text line left open, as a reader sees it
        elif kind == "picture":
            if value.data:
                put(PICTURE)
                pictures.append(value)
        else:
            fragment(value)
    last = paragraphs[-1]
    last.align = state["fmt"].align
    if not last.chars and not last.page_before:
        paragraphs.pop()
    return paragraphs, pictures


# ------------------------------------------------- what LibreOffice shows

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
}


def q(name):
    prefix, local = name.split(":")
    return "{%s}%s" % (NS[prefix], local)


Shown = collections.namedtuple("Shown", "size bold italic underline font colour")


class Frame:
    def __init__(self, element):
        self.width = length_cm(element.get(q("svg:width")))
        self.height = length_cm(element.get(q("svg:height")))
        image = element.find(q("draw:image"))
        self.mime = image.get(q("draw:mime-type")) if image is not None else None
        data = image.find(q("office:binary-data")) if image is not None else None
        self.data = base64.b64decode("".join(data.text.split())) if data is not None and data.text else b""


def length_cm(text):
    m = re.fullmatch(r"([0-9.]+)(cm|mm|in|pt)", text or "")
    if not m:
        return None
    return float(m.group(1)) * {"cm": 1.0, "mm": 0.1, "in": 2.54, "pt": 2.54 / 72}[m.group(2)]


class ShownDocument:
    """LibreOffice's paragraphs with the properties in force at every
    character, resolved through the style chain (default, named, automatic,
    span)."""

    def __init__(self, path):
        root = ET.parse(path).getroot()
        self.fonts = {}
        for face in root.iter(q("style:font-face")):
            self.fonts[face.get(q("style:name"))] = (face.get(q("svg:font-family")) or "").strip("'\"")
        self.styles, self.defaults = {}, {}
        for container in ("office:styles", "office:automatic-styles"):
            for holder in root.iter(q(container)):
                for style in holder.findall(q("style:style")):
                    self.styles[(style.get(q("style:family")), style.get(q("style:name")))] = style
                for style in holder.findall(q("style:default-style")):
                    self.defaults[style.get(q("style:family"))] = style
        self.paragraphs = []  # (text, [Shown per character], paragraph properties)
        self.frames = []
        body = root.find(q("office:body")).find(q("office:text"))
        self._paragraphs(body)

    def _properties(self, family, name):
        chain, seen = [], set()
        while name and (family, name) not in seen:
            seen.add((family, name))
            style = self.styles.get((family, name))
            if style is None:
                break
            chain.append(style)
            name = style.get(q("style:parent-style-name"))
        if family in self.defaults:
            chain.append(self.defaults[family])
        merged = {}
        for style in reversed(chain):
            for kind in ("style:text-properties", "style:paragraph-properties"):
                props = style.find(q(kind))
                if props is not None:
                    merged.update(props.attrib)
        return merged

    def _paragraphs(self, element):
        for child in element:
            if child.tag in (q("text:p"), q("text:h")):
                props = self._properties("paragraph", child.get(q("text:style-name")))
                chars = []
                self._runs(child, props, chars)
                self.paragraphs.append(("".join(c for c, _ in chars), [s for _, s in chars], props))
            elif child.tag in (q("text:section"), q("text:list"), q("text:list-item")):
                self._paragraphs(child)

    def _shown(self, props):
        size = props.get(q("fo:font-size"), "")
        weight = props.get(q("fo:font-weight"), "normal")
        underline = props.get(q("style:text-underline-style"), "none")
        return Shown(
            size=float(size[:-2]) if size.endswith("pt") else None,
            bold=weight in ("bold", "600", "700", "800", "900"),
            italic=props.get(q("fo:font-style"), "normal") in ("italic", "oblique"),
            underline=underline != "none",
            font=self.fonts.get(props.get(q("style:font-name")), props.get(q("style:font-name"))),
            colour=(props.get(q("fo:color")) or "").lower() or None)

    def _runs(self, element, props, chars):
        shown = self._shown(props)
        if element.text and element.tag not in (q("office:binary-data"),):
            chars.extend((c, shown) for c in element.text)
        for child in element:
            tag = child.tag
            if tag == q("text:span"):
                inner = dict(props)
                inner.update(self._properties("text", child.get(q("text:style-name"))))
                self._runs(child, inner, chars)
            elif tag == q("text:s"):
                chars.extend((" ", shown) for _ in range(int(child.get(q("text:c"), "1"))))
            elif tag == q("text:tab"):
                chars.append(("\t", shown))
            elif tag == q("text:line-break"):
                chars.append(("\n", shown))
            elif tag == q("draw:frame"):
                chars.append((PICTURE, shown))
                self.frames.append(Frame(child))
            elif tag in (q("text:a"), q("text:bookmark-ref")):
                self._runs(child, props, chars)
            # soft page breaks, bookmarks and the like show nothing
            if child.tail:
                chars.extend((c, shown) for c in child.tail)


# ----------------------------------------------------------------- checking

ALIGN = {"start": "left", "left": "left", "end": "right", "right": "right", "center": "center",
         "justify": "justified"}


def shown_align(props):
    """LibreOffice shows distributed alignment as justified with a justified
    last line; a reader without it would show plain justified, which this
    check does not accept."""
    align = ALIGN.get(props.get(q("fo:text-align"), "start"), props.get(q("fo:text-align")))
    if align == "justified" and props.get(q("fo:text-align-last")) == "justify":
        return "distributed"
    return align


def expected_shown(fmt):
    return Shown(size=fmt.size / 2, bold=fmt.bold, italic=fmt.italic, underline=fmt.underline,
                 font=FONTS.get(fmt.font), colour=COLOURS.get(fmt.colour))


def show(text, limit=70):
    text = text.replace("\n", "<line break>").replace("\t", "<tab>").replace(PICTURE, "<picture>")
    return repr(text if len(text) <= limit else text[:limit] + "...")


class Report:
    def __init__(self):
        self.failures = []

    def fail(self, document, message):
        self.failures.append("%s: %s" % (document, message))


def check_text(name, expected, shown, report):
    """Every paragraph's text, line breaks, tabs and pictures, in order."""
    wanted = [p.text() for p in expected]
    got = [text for text, _, _ in shown.paragraphs]
    if len(got) == len(wanted) + 1 and got[-1] == "":
        got.pop()  # a reader may keep an empty paragraph at the very end
    for text in got:
        for leak in re.findall(r"\\[a-zA-Z]+-?\d*|[{}]", text):
            if not any(leak in w for w in wanted):
                report.fail(name, "control word or brace %r shows as text in %s" % (leak, show(text)))
    if got == wanted:
        return True
    for i in range(max(len(got), len(wanted))):
        w = wanted[i] if i < len(wanted) else None
        g = got[i] if i < len(got) else None
        if w != g:
            report.fail(name, "paragraph %d reads %s, expected %s (%d paragraphs shown, %d expected)"
                        % (i + 1, show(g) if g is not None else "nothing", show(w) if w is not None else "nothing",
                           len(got), len(wanted)))
            break
    return False


def check_formats(name, expected, shown, report):
    """The format of every character and the alignment and page break of
    every paragraph."""
    for index, (paragraph, (text, chars, props)) in enumerate(zip(expected, shown.paragraphs)):
        where = "paragraph %d %s" % (index + 1, show(text, 40))
        if paragraph.chars:
            align = shown_align(props)
            if align != paragraph.align:
                report.fail(name, "%s is aligned %s, expected %s" % (where, align, paragraph.align))
        page = props.get(q("fo:break-before")) == "page"
        if page != paragraph.page_before:
            report.fail(name, "%s %s on a new page" % (where, "starts" if page else "does not start"))
        for field in Shown._fields:
            for position, ((ch, fmt), got) in enumerate(zip(paragraph.chars, chars)):
                if ch in ("\n", PICTURE):
                    continue
                want = getattr(expected_shown(fmt), field)
                have = getattr(got, field)
                if want != have:
                    report.fail(name, "%s, character %d %r: %s is %r, expected %r"
                                % (where, position + 1, ch, field, have, want))
                    break


def check_pictures(name, pictures, shown, report):
    if len(shown.frames) != len(pictures):
        report.fail(name, "%d pictures shown, %d expected" % (len(shown.frames), len(pictures)))
        return
    for n, (picture, frame) in enumerate(zip(pictures, shown.frames), 1):
        where = "picture %d (%s)" % (n, picture.path)
        if frame.width is None or abs(frame.width - picture.width) > picture.width * 0.01:
            report.fail(name, "%s is %s cm wide, expected %.1f cm" % (where, frame.width, picture.width))
        if not frame.width or frame.height is None or abs(frame.height / frame.width - 0.75) > 0.0075:
            report.fail(name, "%s is %s x %s cm, not 4:3" % (where, frame.width, frame.height))
        if frame.mime != "image/" + picture.kind:
            report.fail(name, "%s is kept as %s, expected image/%s" % (where, frame.mime, picture.kind))
        if frame.data != picture.data:
            report.fail(name, "%s: the reader holds %d bytes that differ from the file's %d"
                        % (where, len(frame.data), len(picture.data)))


def snippet(text):
    line = next((part for part in text.split("\n") if part.strip(" \t" + PICTURE)), "")
    return " ".join(line.replace(PICTURE, " ").split())[:24]


def check_pages(name, expected, pdf, report):
    """Every \\page puts the paragraph after it on a later page of the PDF
    than the text before it."""
    pages = pdf_pages(pdf)
    if pages is None:
        report.fail(name, "no PDF page count")
        return
    breaks = sum(1 for p in expected if p.page_before)
    if pages < breaks + 1:
        report.fail(name, "%d pages, expected at least %d" % (pages, breaks + 1))
    text = run(["pdftotext", "-enc", "UTF-8", pdf, "-"]).stdout
    flat = "\f".join(" ".join(page.split()) for page in text.split("\f"))
    cursor, previous = 0, None
    for paragraph in expected:
        key = snippet(paragraph.text())
        if not key:
            continue
        found = flat.find(key, cursor)
        if found < 0:
            continue  # hyphenation or wrapping hides it; the text check has seen it already
        page = flat.count("\f", 0, found)
        if paragraph.page_before and previous is not None and page <= previous[1]:
            report.fail(name, "%r follows a page break but is on page %d with %r"
                        % (key, page + 1, previous[0]))
        cursor, previous = found + len(key), (key, page)


def pdf_pages(pdf):
    info = run(["pdfinfo", pdf]).stdout
    m = re.search(r"^Pages:\s+(\d+)", info, re.M)
    return int(m.group(1)) if m else None


# What the tour's own lines must look like, fixed by hand: paragraph start,
# then size (pt), bold, italic, underline, font, colour, alignment.
CN, AR, TNR, MC = "Courier New", "Arial", "Times New Roman", "Monotype Corsiva"
BLACK = "#000000"
TOUR_LINES = [
    ("A tour of KAP", 14, True, False, False, CN, BLACK, "left"),
    ("Headings", 12, True, False, False, CN, BLACK, "left"),
    ("A heading of level three", 10, True, False, False, CN, BLACK, "left"),
    ("A heading of level four", 8, True, False, False, CN, BLACK, "left"),
    ("\\standard is body text", 8, False, False, False, CN, BLACK, "left"),
    ("\\subscript is small", 7, False, True, False, CN, BLACK, "left"),
    ("\\quote sets", 8, False, False, False, MC, BLACK, "left"),
    ("\\note is", 7, False, False, False, CN, "#0000ff", "right"),
    ("\\font2", 8, False, False, False, AR, BLACK, "left"),
    ("\\font3", 8, False, False, False, TNR, BLACK, "left"),
    ("\\font4", 8, False, False, False, MC, BLACK, "left"),
    ("\\font1", 8, False, False, False, CN, BLACK, "left"),
    ("\\bold makes", 8, True, False, False, CN, BLACK, "left"),
    ("\\italic adds", 8, True, True, False, CN, BLACK, "left"),
    ("and \\underline", 8, True, True, True, CN, BLACK, "left"),
    ("\\nobold takes", 8, False, True, True, CN, BLACK, "left"),
    ("\\noitalic the", 8, False, False, True, CN, BLACK, "left"),
    ("and \\nounderline", 8, False, False, False, CN, BLACK, "left"),
    ("\\color2 is red", 8, False, False, False, CN, "#ff0000", "left"),
    ("\\color3 blue", 8, False, False, False, CN, "#0000ff", "left"),
    ("\\color4 green", 8, False, False, False, CN, "#008200", "left"),
    ("\\color5 grey", 8, False, False, False, CN, "#969696", "left"),
    ("and \\color1 black", 8, False, False, False, CN, BLACK, "left"),
    ("\\right sets", 8, False, False, False, CN, BLACK, "right"),
    ("\\center centres", 8, False, False, False, CN, BLACK, "center"),
    ("\\justified stretches", 8, False, False, False, CN, BLACK, "justified"),
    ("\\distributed spreads", 8, False, False, False, CN, BLACK, "distributed"),
    ("\\left returns", 8, False, False, False, CN, BLACK, "left"),
    ("\\size+ adds", 8.5, False, False, False, CN, BLACK, "left"),
    ("\\size++ adds", 9.5, False, False, False, CN, BLACK, "left"),
    ("\\size- takes", 9, False, False, False, CN, BLACK, "left"),
    ("\\size-- takes", 8, False, False, False, CN, BLACK, "left"),
    ("  source document", 7, False, False, False, CN, BLACK, "left"),
    ("This line is in the diagram format", 7, False, False, False, CN, BLACK, "left"),
]


def check_tour(source, expected, pictures, shown, report):
    name = source.path
    missing = KEYWORDS - source.commands
    if missing:
        report.fail(name, "the tour does not use %s" % ", ".join(sorted(missing)))
    if source.include_forms != {"whole", "marked"}:
        report.fail(name, "the tour should include a file whole and a marked range of one")
    if "\\diagram" not in source.commands:
        report.fail(name, "the tour should list a diagram")
    sizes = {(p.kind, p.width) for p in pictures}
    if not {p.kind for p in pictures} >= {"png", "jpeg"} or {w for _, w in sizes} != {7.5, 11.0, 15.0}:
        report.fail(name, "the tour should show PNG and JPEG pictures in the three sizes, has %s" % sorted(sizes))
    for start, size, bold, italic, underline, font, colour, align in TOUR_LINES:
        lines = [(text, chars, props, text.split("\n").index(line))
                 for text, chars, props in shown.paragraphs
                 for line in text.split("\n") if line.startswith(start)]
        if not lines:
            report.fail(name, "no line starting %r is shown" % start)
            continue
        text, chars, props, line_index = lines[0]
        offset = sum(len(part) + 1 for part in text.split("\n")[:line_index])
        want = Shown(float(size), bold, italic, underline, font, colour)
        line_chars = chars[offset:offset + len(text.split("\n")[line_index])]
        for got in set(line_chars):
            if got != want:
                report.fail(name, "%r is shown as %s, expected %s" % (start, got, want))
        got_align = shown_align(props)
        if got_align != align:
            report.fail(name, "%r is aligned %s, expected %s" % (start, got_align, align))
    shown_lines = {line for text, _, _ in shown.paragraphs for line in text.split("\n")}
    for copied in ("examples/tour/tour-include.txt", "examples/tour/tour-diagram.txt"):
        for line in file_lines(copied):
            if line.replace("[from]", "").replace("[to]", "") not in shown_lines and line not in shown_lines:
                report.fail(name, "the line %r of %s is not shown as a line of its own" % (line, copied))


# ---------------------------------------------------------------- the run

def run(command, timeout=SOFFICE_TIMEOUT, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)


def soffice(profile, target, outdir, files, report):
    """One LibreOffice run converts every document; what it says is kept."""
    try:
        result = run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                      "--convert-to", target, "--outdir", outdir] + files)
    except subprocess.TimeoutExpired:
        report.fail("soffice", "no %s within %d s" % (target, SOFFICE_TIMEOUT))
        return ""
    said = result.stdout + result.stderr
    for line in said.splitlines():
        if line.startswith("Error"):
            report.fail("soffice", line)
    return said


def main(argv):
    if not os.access(KAP, os.X_OK):
        print("%s is missing; scripts/test-all builds it" % KAP, file=sys.stderr)
        return 1
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    report = Report()
    sources = [Source(path) for path in [TOUR] + DOCUMENTS if os.path.exists(path)]
    rtfs = []
    for source in sources:
        if os.path.exists(source.output):
            os.remove(source.output)  # KAP never shortens a file: start from none
        result = run([KAP, source.path], timeout=60, stdin=subprocess.DEVNULL)
        if result.returncode != 0 or not result.stderr.endswith(" processed!\n"):
            report.fail(source.path, "KAP said %r (exit %d)" % (result.stderr, result.returncode))
        rtfs.append(source.output)
    by_stem = collections.Counter(os.path.splitext(os.path.basename(r))[0] for r in rtfs)
    assert max(by_stem.values()) == 1, "two documents would convert to the same name in %s" % OUT

    with tempfile.TemporaryDirectory(prefix="kap-reader-") as profile:
        log = soffice(profile, "fodt", OUT, rtfs, report)
        log += soffice(profile, "pdf", OUT, rtfs, report)
    with open(os.path.join(OUT, "soffice.log"), "w") as f:
        f.write(log)

    for source, rtf in zip(sources, rtfs):
        stem = os.path.join(OUT, os.path.splitext(os.path.basename(rtf))[0])
        name = source.path
        try:
            shown = ShownDocument(stem + ".fodt")
        except (OSError, ET.ParseError) as error:
            report.fail(name, "LibreOffice did not open %s: %s" % (rtf, error))
            continue
        if not os.path.exists(stem + ".pdf"):
            report.fail(name, "LibreOffice made no PDF of %s" % rtf)
            continue
        expected, pictures = expected_paragraphs(source)
        if check_text(name, expected, shown, report):
            check_formats(name, expected, shown, report)
        check_pictures(name, pictures, shown, report)
        check_pages(name, expected, stem + ".pdf", report)
        if source.path == TOUR:
            check_tour(source, expected, pictures, shown, report)
            if (pdf_pages(stem + ".pdf") or 0) < 2:
                report.fail(name, "the tour's \\page gives no second page")
        print("  %-40s %3d paragraphs, %d pictures, %d pages" % (
            name, len(shown.paragraphs), len(shown.frames), pdf_pages(stem + ".pdf") or 0))

    tour_pdf = os.path.join(OUT, "tour.pdf")
    page1 = os.path.join(OUT, "tour-page1")
    if os.path.exists(tour_pdf):
        run(["pdftoppm", "-f", "1", "-l", "1", "-r", "90", "-png", "-singlefile", tour_pdf, page1])
        if not os.path.exists(page1 + ".png"):
            report.fail(TOUR, "pdftoppm rendered no page 1")

    for failure in report.failures[:60]:
        print("FAIL " + failure)
    if report.failures:
        print("%d failures (LibreOffice's exports are in %s)" % (len(report.failures), OUT))
        return 1
    print("LibreOffice shows %d documents as their markup asks (page 1 of the tour: %s.png)" % (len(sources), page1))
    if "--screenshot" in argv:
        shutil.copyfile(page1 + ".png", SCREENSHOT)
        print("Page 1 of the tour copied to %s" % SCREENSHOT)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
