"""pandoc's RTF reader (pandoc -f rtf -t json): the structure of a document,
paragraphs with their text, bold, italic and underline spans, line breaks and
pictures. It keeps no font, size, colour, alignment or page break by design."""
import json
import os
import re
import subprocess

from model import code_page_1252, MISSING_PICTURE, PICTURE, Look, Quirk, Shown, ShownParagraph, ShownPicture, map_chars, run

NAME = "pandoc"
VERSION_COMMAND = ["pandoc", "--version"]
BY_DESIGN = "pandoc keeps only a document's structure"
NOT_SHOWN = {feature: BY_DESIGN for feature in
             ("font", "size", "colour", "alignment", "distributed", "page breaks")}
TIMEOUT = 120
FIXED_PITCH_FONT = 1  # Courier New, \fmodern in the font table


def drop_empty_paragraphs(paragraphs, pictures):
    return [p for p in paragraphs if p.chars], pictures


def as_code_text(picture):
    """A picture (or an empty one) in a fixed-pitch font becomes inline code,
    which holds only the picture's description, the word "image"."""
    def transform(paragraphs, pictures):
        kept, index = [], 0
        for paragraph in paragraphs:
            chars = []
            for ch, fmt in paragraph.chars:
                if ch == picture and fmt.font == FIXED_PITCH_FONT:
                    chars.extend((c, fmt) for c in "image")
                else:
                    chars.append((ch, fmt))
                if ch == PICTURE:
                    if chars[-1][0] == PICTURE:
                        kept.append(pictures[index])
                    index += 1
            paragraph.chars = chars
        return paragraphs, kept
    return transform


def drop_line_break_at_end(paragraphs, pictures):
    for paragraph in paragraphs:
        while paragraph.chars and paragraph.chars[-1][0] == "\n":
            paragraph.chars.pop()
    return paragraphs, pictures


QUIRKS = [
    Quirk("non-ASCII", "the bytes 80 to 9F of an ANSI file's text (€ „ “ – and the other letters code page "
          "1252 has there) as the control characters U+0080 to U+009F: it reads them as Latin-1, not by the "
          "document's code page 1252", raw_byte=lambda byte: chr(byte) if 0x80 <= byte <= 0x9F else
          code_page_1252(bytes([byte]))),
    Quirk("beyond U+FFFF", "as two U+FFFD: the two \\uN are not joined",
          transform=map_chars(lambda ch, fmt: "\ufffd\ufffd" if ord(ch) > 0xFFFF else ch)),
    Quirk("empty paragraphs", "left out", transform=drop_empty_paragraphs),
    Quirk("line breaks", "left out at the end of a paragraph", transform=drop_line_break_at_end),
    Quirk("pictures", "in Courier New (\\fmodern, the font of every preset) as the word \"image\" in code, "
          "not as a picture", transform=as_code_text(PICTURE)),
    Quirk("missing pictures", "in Courier New as the word \"image\" in code", transform=as_code_text(MISSING_PICTURE)),
]


def length_cm(text):
    m = re.fullmatch(r"([0-9.]+)(in|cm|mm|px)", text or "")
    return float(m.group(1)) * {"in": 2.54, "cm": 1.0, "mm": 0.1, "px": 2.54 / 96}[m.group(2)] if m else None


def picture(inline):
    attributes = dict(inline["c"][0][2])
    path = inline["c"][2][0]
    kind = {".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg"}.get(os.path.splitext(path)[1].lower())
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        data = b""
    return ShownPicture(width=length_cm(attributes.get("width")), height=length_cm(attributes.get("height")),
                        mime=kind, data=data)


def shown_document(document):
    shown = Shown()

    def put(paragraph, text, flags):
        look = Look(None, "bold" in flags, "italic" in flags, "underline" in flags, None, None)
        paragraph.chars.extend((c, look) for c in text)

    def inlines(paragraph, items, flags):
        for item in items:
            kind, content = item["t"], item.get("c")
            if kind in ("Str", "Code"):
                put(paragraph, content if kind == "Str" else content[1], flags)
            elif kind in ("Space", "SoftBreak"):
                put(paragraph, " ", flags)
            elif kind == "LineBreak":
                put(paragraph, "\n", flags)
            elif kind in ("Strong", "Emph", "Underline"):
                inlines(paragraph, content, flags | {{"Strong": "bold", "Emph": "italic"}.get(kind, "underline")})
            elif kind == "Span":
                inlines(paragraph, content[1], flags)
            elif kind == "Image":
                put(paragraph, PICTURE, flags)
                shown.pictures.append(picture(item))
            else:
                put(paragraph, "<%s>" % kind, flags)  # something this check does not expect

    def blocks(items):
        for block in items:
            kind, content = block["t"], block.get("c")
            if kind in ("Para", "Plain"):
                paragraph = ShownParagraph()
                inlines(paragraph, content, set())
                shown.paragraphs.append(paragraph)
            elif kind == "CodeBlock":
                paragraph = ShownParagraph()
                put(paragraph, content[1], set())
                shown.paragraphs.append(paragraph)
            elif kind in ("Div", "BlockQuote"):
                blocks(content[1] if kind == "Div" else content)
            else:
                paragraph = ShownParagraph()
                put(paragraph, "<%s>" % kind, set())
                shown.paragraphs.append(paragraph)

    blocks(document["blocks"])
    return shown


def read(rtfs, out, report):
    """Every RTF as pandoc shows it, by RTF path; the pictures land in
    OUT/pandoc/STEM-media/."""
    os.makedirs(os.path.join(out, "pandoc"), exist_ok=True)
    shown = {}
    for rtf in rtfs:
        stem = os.path.join(out, "pandoc", os.path.splitext(os.path.basename(rtf))[0])
        try:
            result = run(["pandoc", "-f", "rtf", "-t", "json", "--extract-media=" + stem + "-media",
                          "-o", stem + ".json", rtf], timeout=TIMEOUT)
        except (OSError, subprocess.TimeoutExpired) as error:
            report.fail(NAME, rtf, "start", "pandoc could not read it: %s" % error)
            continue
        if result.returncode != 0:
            report.fail(NAME, rtf, "start", "pandoc exited %d: %s" % (result.returncode, result.stderr.strip()[-300:]))
            continue
        with open(stem + ".json", encoding="utf-8") as f:
            shown[rtf] = shown_document(json.load(f))
    return shown


def check_more(source, expected, rtf, out, report):
    pass
