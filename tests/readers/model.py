"""What a reader should see in the documents of the reader check, worked out
from the source documents alone, and the comparison of that with what one
reader shows.

The expectation follows the meaning of the markup: which lines are text, what
the commands do to the format, what \\include, \\diagram and the pictures
bring in. Text lines are RTF, so a small RTF reading of them (escapes, \\'hh
in code page 1252, \\uN with its fallback character, groups, the few control
words the documents use) gives their visible text, compared as Unicode.

Each reader (libreoffice.py, abiword.py, richedit.py, pandoc.py) turns what it
read into a Shown document: paragraphs with a Look for every character, their
alignment and page breaks, and the pictures. What a reader cannot show at all
it names in NOT_SHOWN; what it shows in its own way it names as a Quirk, which
changes the expectation for that reader only. Both end up in docs/READERS.md.

Standard library only. Run from the top folder: tests/readers/run.
"""
import collections
import glob
import os
import re
import subprocess

TOUR = "examples/tour/tour.txt"
DOCUMENTS = ["examples/hello/hello.txt"] + sorted(glob.glob("tests/readers/documents/*.txt"))
OUT = "build/readers"
KAP = os.environ.get("KAP_PROGRAM", "build/kap")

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
MISSING_PICTURE = "\ufffe"  # where an empty picture stands; no reader is expected to show it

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

def code_page_1252(data):
    """Windows' reading of code page 1252: the five bytes it leaves undefined
    become the control characters of the same number."""
    return "".join(bytes([b]).decode("cp1252", "strict") if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else chr(b)
                   for b in data) if any(b > 0x7F for b in data) else data.decode("ascii")


def file_text(data):
    """A file's text by its encoding, and whether the file is Unicode: UTF-16
    or UTF-8 after a byte order mark, UTF-8 where the bytes are valid UTF-8
    and not all ASCII, code page 1252 otherwise."""
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le", "replace"), True
    if data.startswith(b"\xfe\xff"):
        return data[2:].decode("utf-16-be", "replace"), True
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8", "replace"), True
    if all(b < 0x80 for b in data):
        return data.decode("ascii"), False
    try:
        return data.decode("utf-8"), True
    except UnicodeDecodeError:
        return code_page_1252(data), False


# A byte of an ANSI file from 0x80 up, as it stands in the document: the
# reading takes it by the document's code page, unless a reader says
# otherwise. It travels through the model as a character of the private use
# area, so a reader's quirk can tell it from an escaped character.
RAW_BYTE = 0xF700


def kap_text(text, unicode):
    """A line as KAP writes it into the document: the text of a Unicode file
    with \\'hh for code page 1252's characters and \\uN ? for every other
    beyond ASCII (the blank ends the control word); an ANSI file's bytes as
    they are (as RAW_BYTE characters)."""
    out = []
    for ch in text:
        c = ord(ch)
        if c < 0x80:
            out.append(ch)
        elif not unicode:
            byte = c if c in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else ch.encode("cp1252")[0]
            out.append(chr(RAW_BYTE + byte))
        else:
            try:
                out.append("\\'%02x" % ch.encode("cp1252")[0])
            except UnicodeEncodeError:
                units = ch.encode("utf-16-le")
                for k in range(0, len(units), 2):
                    unit = int.from_bytes(units[k:k + 2], "little")
                    out.append("\\u%d ?" % (unit - 0x10000 if unit >= 0x8000 else unit))
    return "".join(out)


def file_is_unicode(path):
    try:
        with open(path, "rb") as f:
            return file_text(f.read())[1]
    except OSError:
        return False


def file_lines(path, escaped=False):
    """The lines of a file as KAP reads them: LF, CR, CR LF and NUL end a
    line (characters, in a UTF-16 file); a final line end adds no empty line.
    A file that cannot be read has no lines. With `escaped`, each line as KAP
    writes it into the document (kap_text)."""
    try:
        with open(path, "rb") as f:
            text, unicode = file_text(f.read())
    except OSError:
        return []
    lines = re.split("\r\n|[\r\n\0]", text)
    if lines and lines[-1] == "":
        lines.pop()
    return [kap_text(line, unicode) for line in lines] if escaped else lines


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
    """The lines of the marked ranges, markers taken out, as KAP writes them."""
    inside, copied = False, []
    unicode = file_is_unicode(path)
    for line in file_lines(path):
        if start and start in line:
            inside = True
        if end and end in line:
            copied.append(kap_text(remove_all(remove_all(line, end), start), unicode))
            inside = False
        elif inside:
            copied.append(kap_text(remove_all(remove_all(line, start), end), unicode))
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
        self.unicode = file_is_unicode(path)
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
                        copied = file_lines(spec, escaped=True)
                    for copy in copied:
                        self.stream += [("rtf", copy), ("rtf", "\\line")]
                elif line == "\\diagram":
                    fmt = DIAGRAM
                    self.stream.append(("prefix", fmt))
                    for copy in file_lines(local + argument, escaped=True):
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
                self.stream += [("prefix", fmt), ("rtf", kap_text(line, self.unicode)), ("rtf", "\\par")]
            k += 1


# ------------------------------------------------- what a reader should show

class Paragraph:
    def __init__(self):
        self.chars = []  # (character, Format); a Format of None is not compared
        self.align = None
        self.align_at_start = None  # in force where the paragraph's content begins
        self.page_before = False

    def text(self):
        return "".join(c for c, _ in self.chars)

    def key(self):
        return self.chars, self.align, self.page_before


RTF_WORD = re.compile(r"([a-zA-Z]+)(-?\d+)?( )?")
CHANGES = {"b": "bold", "i": "italic", "ul": "underline"}
ALIGNMENTS = {"ql": "left", "qr": "right", "qc": "center", "qj": "justified", "qd": "distributed"}


class RtfReading:
    """Reads the block stream as an RTF reader would: the prefix sets the
    whole format, groups keep and restore it, \\par ends a paragraph, \\line
    breaks a line, \\page starts the next paragraph on a new page, \\uN is one
    character followed by \\uc fallback characters that are skipped (two
    \\uN of a surrogate pair are one character). `words` replaces the reading
    of control words by name, for a reader that reads them its own way."""

    def __init__(self, words):
        self.paragraphs, self.pictures = [Paragraph()], []
        self.fmt, self.uc, self.stack = START, 1, []
        self.skip = 0  # fallback characters still to skip after \uN
        self.words = words
        self.raw_byte = lambda byte: code_page_1252(bytes([byte]))  # the document's \\ansicpg1252

    def end_paragraph(self, page=False):
        current = self.paragraphs[-1]
        if page and not current.chars:
            current.page_before = True
            current.align_at_start = current.align_at_start or self.fmt.align
            return
        current.align = self.fmt.align
        self.paragraphs.append(Paragraph())
        self.paragraphs[-1].page_before = page

    def skipped(self):
        if self.skip:
            self.skip -= 1
            return True
        return False

    def put(self, ch):
        if RAW_BYTE <= ord(ch) < RAW_BYTE + 0x100:
            ch = self.raw_byte(ord(ch) - RAW_BYTE)
        paragraph = self.paragraphs[-1]
        paragraph.align_at_start = paragraph.align_at_start or self.fmt.align
        chars = paragraph.chars
        if "\udc00" <= ch <= "\udfff" and chars and "\ud800" <= chars[-1][0] <= "\udbff":
            high = chars.pop()[0]
            ch = chr(0x10000 + ((ord(high) - 0xD800) << 10) + (ord(ch) - 0xDC00))
        chars.append((ch, self.fmt))

    def word(self, name, param, delimited):
        if self.skipped():
            return
        (self.words.get(name) or RtfReading.base_word)(self, name, param, delimited)

    def base_word(self, name, param, delimited):
        fmt = self.fmt
        if name == "par":
            self.end_paragraph()
        elif name == "page":
            self.end_paragraph(page=True)
        elif name == "line":
            self.put("\n")
        elif name == "tab":
            self.put("\t")
        elif name in CHANGES:
            self.fmt = fmt._replace(**{CHANGES[name]: param != "0"})
        elif name == "ulnone":
            self.fmt = fmt._replace(underline=False)
        elif name in ALIGNMENTS:
            self.fmt = fmt._replace(align=ALIGNMENTS[name])
        elif name == "f" and param:
            self.fmt = fmt._replace(font=int(param))
        elif name == "fs" and param:
            self.fmt = fmt._replace(size=int(param))
        elif name == "cf" and param:
            self.fmt = fmt._replace(colour=int(param))
        elif name == "uc" and param:
            self.uc = int(param)
        elif name == "u" and param:
            self.put(chr(int(param) % 0x10000))
            self.skip = self.uc
        # any other word is one a reader does not show

    def fragment(self, text):
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\\":
                if i + 1 == len(text):  # a backslash before the line end is a paragraph end
                    self.word("par", None, False)
                    i += 1
                    continue
                nxt = text[i + 1]
                hexa = text[i + 2:i + 4]
                m = RTF_WORD.match(text, i + 1)
                if m:
                    self.word(m.group(1), m.group(2), m.group(3) is not None)
                    i = m.end()
                elif self.skipped():
                    i += 4 if nxt == "'" and re.fullmatch(r"[0-9a-fA-F]{2}", hexa) else 2
                elif nxt in "\\{}":
                    self.put(nxt)
                    i += 2
                elif nxt == "'" and re.fullmatch(r"[0-9a-fA-F]{2}", hexa):
                    self.put(code_page_1252(bytes([int(hexa, 16)])))
                    i += 4
                else:
                    if nxt == "~":
                        self.put("\u00a0")
                    i += 2
            elif c == "{":
                self.stack.append((self.fmt, self.uc))
                self.skip = 0
                i += 1
            elif c == "}":
                if self.stack:
                    self.fmt, self.uc = self.stack.pop()
                self.skip = 0
                i += 1
            else:
                if not self.skipped():
                    self.put(c)
                i += 1


def expected_paragraphs(source, quirks=()):
    """The paragraphs and pictures a reader should show, with the quirks of
    that reader applied."""
    words = {}
    for quirk in quirks:
        words.update(quirk.words or {})
    prefixes = [q.prefix for q in quirks if q.prefix]
    reading = RtfReading(words)
    for quirk in quirks:
        if quirk.raw_byte:
            reading.raw_byte = quirk.raw_byte
    for kind, value in source.stream:
        if kind == "prefix":
            reading.fmt = value  # inside a group a text line left open, as a reader sees it
            for prefix in prefixes:
                reading.fmt = prefix(reading.fmt)
            reading.skip = 0
        elif kind == "picture":
            reading.put(PICTURE if value.data else MISSING_PICTURE)
            if value.data:
                reading.pictures.append(value)
        else:
            reading.fragment(value)
    paragraphs, pictures = reading.paragraphs, reading.pictures
    last = paragraphs[-1]
    last.align = reading.fmt.align
    if not last.chars and not last.page_before:
        paragraphs.pop()
    for quirk in quirks:
        if quirk.transform:
            paragraphs, pictures = quirk.transform(paragraphs, pictures)
    for paragraph in paragraphs:
        paragraph.chars = [(ch, fmt) for ch, fmt in paragraph.chars if ch != MISSING_PICTURE]
    return paragraphs, pictures


def observed_quirks(source, quirks):
    """The quirks that make a difference to this document."""
    plain = expected_paragraphs(source)
    plain = [p.key() for p in plain[0]], plain[1]
    seen = []
    for quirk in quirks:
        paragraphs, pictures = expected_paragraphs(source, [quirk])
        if ([p.key() for p in paragraphs], pictures) != plain:
            seen.append(quirk)
    return seen


# ------------------------------------------------------ what a reader shows

# The character format as a reader shows it; None where it shows none.
Look = collections.namedtuple("Look", "size bold italic underline font colour")
ShownPicture = collections.namedtuple("ShownPicture", "width height mime data")  # cm, cm, "image/png", bytes


class ShownParagraph:
    def __init__(self, align=None, page_before=None):
        self.chars = []  # (character, Look)
        self.align = align
        self.page_before = page_before

    def text(self):
        return "".join(c for c, _ in self.chars)


class Shown:
    def __init__(self):
        self.paragraphs = []
        self.pictures = []


def expected_look(fmt):
    return Look(size=fmt.size / 2, bold=fmt.bold, italic=fmt.italic, underline=fmt.underline,
                font=FONTS.get(fmt.font), colour=COLOURS.get(fmt.colour))


# The rows of docs/READERS.md: what the check looks at in every reader.
FEATURES = collections.OrderedDict([
    ("text", "text of every paragraph"),
    ("non-ASCII", "characters beyond ASCII (\\'hh, \\uN)"),
    ("beyond U+FFFF", "characters beyond U+FFFF (two \\uN)"),
    ("paragraphs", "paragraph breaks"),
    ("empty paragraphs", "empty paragraphs"),
    ("line breaks", "line breaks"),
    ("tabs", "tabs"),
    ("page breaks", "page breaks"),
    ("bold", "bold"), ("italic", "italic"), ("underline", "underline"),
    ("font", "font"), ("size", "size"), ("colour", "colour"),
    ("alignment", "alignment left, right, centred, justified"),
    ("distributed", "distributed alignment"),
    ("pictures", "pictures"),
    ("picture width", "picture width"),
    ("picture shape", "picture shape 4:3"),
    ("picture kind", "picture kind (PNG, JPEG)"),
    ("picture bytes", "picture bytes"),
    ("missing pictures", "a missing picture (empty): the document opens, nothing stands in its place"),
])


class Quirk:
    """Something a reader shows in its own way: `words` reads some control
    words differently, `prefix` changes the format that a format prefix sets
    as the reader sees it, `transform` turns the expected paragraphs and
    pictures into what the reader shows. `refuses(source)` is true for a
    document that the reader does not open at all."""

    def __init__(self, feature, description, words=None, prefix=None, transform=None, refuses=None, raw_byte=None):
        assert feature in FEATURES
        self.feature, self.description = feature, description
        self.words, self.prefix, self.transform, self.refuses = words, prefix, transform, refuses
        self.raw_byte = raw_byte  # how the reader takes a byte from 0x80 up that stands in the text


def map_chars(function, compared=True):
    """A transform that replaces every expected character that function
    (character, format) changes by the characters it gives, whose format is
    compared or not."""
    def transform(paragraphs, pictures):
        for paragraph in paragraphs:
            chars = []
            for ch, fmt in paragraph.chars:
                out = function(ch, fmt)
                chars += [(ch, fmt)] if out == ch else [(c, fmt if compared else None) for c in out]
            paragraph.chars = chars
        return paragraphs, pictures
    return transform


def map_alignment(table):
    def transform(paragraphs, pictures):
        for paragraph in paragraphs:
            paragraph.align = table.get(paragraph.align, paragraph.align)
            paragraph.chars = [(ch, fmt and fmt._replace(align=table.get(fmt.align, fmt.align)))
                               for ch, fmt in paragraph.chars]
        return paragraphs, pictures
    return transform


def without_pictures(paragraphs, pictures):
    """A transform for a reader that leaves every picture out."""
    return map_chars(lambda ch, fmt: "" if ch == PICTURE else ch)(paragraphs, pictures)[0], []


# ----------------------------------------------------------------- checking

class Report:
    def __init__(self):
        self.failures = []  # (reader, document, feature, message)

    def fail(self, reader, document, feature, message):
        self.failures.append((reader, document, feature, message))

    def forgive(self, reader, document):
        self.failures = [f for f in self.failures if f[:2] != (reader, document)]

    def failed(self, reader, feature):
        return any(r == reader and f == feature for r, _, f, _ in self.failures)


def show(text, limit=70):
    text = text.replace("\n", "<line break>").replace("\t", "<tab>").replace(PICTURE, "<picture>")
    return repr(text if len(text) <= limit else text[:limit] + "...")


def check_text(reader, name, expected, shown, report):
    """Every paragraph's text, line breaks, tabs and pictures, in order."""
    wanted = [p.text() for p in expected]
    got = [p.text() for p in shown.paragraphs]
    if len(got) == len(wanted) + 1 and got[-1] == "":
        got.pop()  # a reader may keep an empty paragraph at the very end
    for text in got:
        for leak in re.findall(r"\\[a-zA-Z]+-?\d*|[{}]", text):
            if not any(leak in w for w in wanted):
                report.fail(reader, name, "text", "control word or brace %r shows as text in %s" % (leak, show(text)))
    if got == wanted:
        return True
    for i in range(max(len(got), len(wanted))):
        w = wanted[i] if i < len(wanted) else None
        g = got[i] if i < len(got) else None
        if w != g:
            report.fail(reader, name, "text", "paragraph %d reads %s, expected %s (%d paragraphs shown, %d expected)"
                        % (i + 1, show(g) if g is not None else "nothing", show(w) if w is not None else "nothing",
                           len(got), len(wanted)))
            break
    return False


def check_formats(reader, name, expected, shown, hidden, report):
    """The format of every character and the alignment and page break of
    every paragraph, except what the reader does not show (`hidden`)."""
    for index, (paragraph, got) in enumerate(zip(expected, shown.paragraphs)):
        where = "paragraph %d %s" % (index + 1, show(got.text(), 40))
        if paragraph.chars and "alignment" not in hidden and got.align != paragraph.align:
            feature = "distributed" if "distributed" in (paragraph.align, got.align) else "alignment"
            report.fail(reader, name, feature, "%s is aligned %s, expected %s" % (where, got.align, paragraph.align))
        if "page breaks" not in hidden and got.page_before != paragraph.page_before:
            report.fail(reader, name, "page breaks", "%s %s on a new page"
                        % (where, "starts" if got.page_before else "does not start"))
        for field in Look._fields:
            for position, ((ch, fmt), (_, look)) in enumerate(zip(paragraph.chars, got.chars)):
                if ch in ("\n", PICTURE) or fmt is None or field in hidden:
                    continue
                want, have = getattr(expected_look(fmt), field), getattr(look, field)
                if want != have:
                    report.fail(reader, name, field, "%s, character %d %r: %s is %r, expected %r"
                                % (where, position + 1, ch, field, have, want))
                    break


def check_pictures(reader, name, pictures, shown, hidden, report):
    if len(shown.pictures) != len(pictures):
        report.fail(reader, name, "pictures", "%d pictures shown, %d expected" % (len(shown.pictures), len(pictures)))
        return
    for n, (picture, frame) in enumerate(zip(pictures, shown.pictures), 1):
        where = "picture %d (%s)" % (n, picture.path)
        if "picture width" not in hidden and abs(frame.width - picture.width) > picture.width * 0.01:
            report.fail(reader, name, "picture width", "%s is %s cm wide, expected %.1f cm"
                        % (where, frame.width, picture.width))
        if "picture shape" not in hidden and (not frame.width or frame.height is None or abs(frame.height / frame.width - 0.75) > 0.0075):
            report.fail(reader, name, "picture shape", "%s is %s x %s cm, not 4:3" % (where, frame.width, frame.height))
        if "picture kind" not in hidden and frame.mime != "image/" + picture.kind:
            report.fail(reader, name, "picture kind", "%s is kept as %s, expected image/%s"
                        % (where, frame.mime, picture.kind))
        if "picture bytes" not in hidden and frame.data != picture.data:
            report.fail(reader, name, "picture bytes", "%s: the reader holds %d bytes that differ from the file's %d"
                        % (where, len(frame.data), len(picture.data)))


def check_document(reader, source, shown, hidden, quirks, report):
    """The whole comparison of one document as one reader shows it; returns
    the expected paragraphs."""
    expected, pictures = expected_paragraphs(source, quirks)
    if check_text(reader, source.path, expected, shown, report):
        check_formats(reader, source.path, expected, shown, hidden, report)
    check_pictures(reader, source.path, pictures, shown, hidden, report)
    if source.path == TOUR:
        check_tour(reader, source, shown, set(hidden) | {q.feature for q in quirks}, report)
    return expected


def missing_picture(source):
    return any(kind == "picture" and not value.data for kind, value in source.stream)


def exercised_features(source):
    """The features a document puts to the test beyond the ones every
    document has."""
    text = "".join(p.text() for p in expected_paragraphs(source)[0])
    features = {"missing pictures"} if missing_picture(source) else set()
    if any(ord(c) > 0x7F and c != PICTURE for c in text):
        features.add("non-ASCII")
    if any(ord(c) > 0xFFFF for c in text):
        features.add("beyond U+FFFF")
    return features


# ------------------------------------------------------- pages in a PDF

def run(command, timeout=180, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)


def snippet(text):
    line = next((part for part in text.split("\n") if part.strip(" \t" + PICTURE)), "")
    return " ".join(line.replace(PICTURE, " ").split())[:24]


def pdf_pages(pdf):
    info = run(["pdfinfo", pdf]).stdout
    m = re.search(r"^Pages:\s+(\d+)", info, re.M)
    return int(m.group(1)) if m else None


def check_pages(reader, name, expected, pdf, report):
    """Every \\page puts the paragraph after it on a later page of the PDF
    than the text before it."""
    pages = pdf_pages(pdf)
    if pages is None:
        report.fail(reader, name, "page breaks", "no PDF page count")
        return
    breaks = sum(1 for p in expected if p.page_before)
    if pages < breaks + 1:
        report.fail(reader, name, "page breaks", "%d pages, expected at least %d" % (pages, breaks + 1))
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
            report.fail(reader, name, "page breaks", "%r follows a page break but is on page %d with %r"
                        % (key, page + 1, previous[0]))
        cursor, previous = found + len(key), (key, page)


def render_page(pdf, page, png):
    """Page `page` of a PDF (0: its last) as a PNG (png without its
    extension); False if none came."""
    if page == 0:
        page = pdf_pages(pdf) or 1
    run(["pdftoppm", "-f", str(page), "-l", str(page), "-r", "90", "-png", "-singlefile", pdf, png])
    return os.path.exists(png + ".png")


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


def check_tour(reader, source, shown, skipped, report):
    """The tour uses every command, and its own lines look as fixed above in
    what the reader shows, except the features it does not show or shows in
    its own way (`skipped`)."""
    name = source.path
    missing = KEYWORDS - source.commands
    if missing:
        report.fail(reader, name, "text", "the tour does not use %s" % ", ".join(sorted(missing)))
    if source.include_forms != {"whole", "marked"}:
        report.fail(reader, name, "text", "the tour should include a file whole and a marked range of one")
    if "\\diagram" not in source.commands:
        report.fail(reader, name, "text", "the tour should list a diagram")
    sizes = {(p.kind, p.width) for p in expected_paragraphs(source)[1]}
    if not {kind for kind, _ in sizes} >= {"png", "jpeg"} or {w for _, w in sizes} != {7.5, 11.0, 15.0}:
        report.fail(reader, name, "pictures", "the tour should show PNG and JPEG pictures in the three sizes, has %s"
                    % sorted(sizes))
    for start, size, bold, italic, underline, font, colour, align in TOUR_LINES:
        # (paragraph, where the line starts, where it ends) of the first line so shown
        lines = [(paragraph, offset, text.find("\n", offset) % (len(text) + 1))
                 for paragraph in shown.paragraphs for text in [paragraph.text()]
                 for offset in [text.find(start)]
                 if offset == 0 or offset > 0 and (text[offset - 1] == "\n" or "line breaks" in skipped)]
        if not lines:
            report.fail(reader, name, "text", "no line starting %r is shown" % start)
            continue
        paragraph, offset, end = lines[0]
        want = Look(float(size), bold, italic, underline, font, colour)
        for _, got in paragraph.chars[offset:end]:
            for field in Look._fields:
                if field not in skipped and getattr(got, field) != getattr(want, field):
                    report.fail(reader, name, field, "%r is shown with %s %r, expected %r"
                                % (start, field, getattr(got, field), getattr(want, field)))
                    break
        feature = "distributed" if align == "distributed" else "alignment"
        if feature not in skipped and "alignment" not in skipped and paragraph.align != align:
            report.fail(reader, name, feature, "%r is aligned %s, expected %s" % (start, paragraph.align, align))
    shown_lines = {line for paragraph in shown.paragraphs for line in paragraph.text().split("\n")}
    if "line breaks" in skipped:
        return
    for copied in ("examples/tour/tour-include.txt", "examples/tour/tour-diagram.txt"):
        for line in file_lines(copied):
            if line.replace("[from]", "").replace("[to]", "") not in shown_lines and line not in shown_lines:
                report.fail(reader, name, "line breaks", "the line %r of %s is not shown as a line of its own"
                            % (line, copied))
