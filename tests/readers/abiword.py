"""AbiWord as a reader: its own RTF importer, run headless with a private
home folder, saves every RTF as AbiWord's XML document (.abw, read here) and
the tour also as a PDF (for the page breaks, and page 1 for the README)."""
import base64
import os
import re
import subprocess
import tempfile
import xml.etree.ElementTree as ET

from model import PICTURE, Look, Quirk, Shown, ShownParagraph, ShownPicture, check_pages, map_alignment, \
    missing_picture, run

NAME = "AbiWord"
VERSION_COMMAND = ["abiword", "--version"]
NOT_SHOWN = {}


def switch_only_without_number(field):
    """AbiWord's importer takes \\b and \\i on only without a number: \\b1
    and \\i1 turn them off like \\b0."""
    def word(reading, name, param, delimited):
        reading.fmt = reading.fmt._replace(**{field: param is None})
    return word


def alignment_where_content_begins(paragraphs, pictures):
    for paragraph in paragraphs:
        paragraph.align = paragraph.align_at_start or paragraph.align
        paragraph.chars = [(ch, fmt._replace(align=paragraph.align)) for ch, fmt in paragraph.chars]
    return paragraphs, pictures


QUIRKS = [
    Quirk("bold", "\\b1, the bold of KAP's format prefix, shows as not bold; only \\b without a number is bold",
          words={"b": switch_only_without_number("bold")}, prefix=lambda fmt: fmt._replace(bold=False)),
    Quirk("italic", "\\i1, the italic of KAP's format prefix, shows as upright; only \\i without a number is "
          "italic", words={"i": switch_only_without_number("italic")}, prefix=lambda fmt: fmt._replace(italic=False)),
    Quirk("alignment", "a paragraph takes the alignment in force where its text (or its page break) begins, "
          "not the one at its end", transform=alignment_where_content_begins),
    Quirk("distributed", "as justified (AbiWord has no distributed alignment)",
          transform=map_alignment({"distributed": "justified"})),
    Quirk("missing pictures", "AbiWord does not open a document that has one (\"could not open the file\")",
          refuses=missing_picture),
]
TIMEOUT = 120
AWML = "{http://www.abisource.com/awml.dtd}"
ALIGN = {"left": "left", "right": "right", "center": "center", "justify": "justified"}


def props(element):
    return dict(part.split(":", 1) for part in
                (p.strip() for p in (element.get("props") or "").split(";")) if ":" in part)


def length_cm(text):
    m = re.fullmatch(r"([0-9.]+)(in|cm|mm|pt)", (text or "").strip())
    return float(m.group(1)) * {"in": 2.54, "cm": 1.0, "mm": 0.1, "pt": 2.54 / 72}[m.group(2)] if m else None


def look(p):
    size = p.get("font-size", "").strip()
    colour = p.get("color", "").strip().lower()
    return Look(size=float(size[:-2]) if size.endswith("pt") else None,
                bold=p.get("font-weight", "normal").strip() == "bold",
                italic=p.get("font-style", "normal").strip() == "italic",
                underline="underline" in p.get("text-decoration", ""),
                font=p.get("font-family", "").strip() or None,
                colour="#" + colour if re.fullmatch(r"[0-9a-f]{6}", colour) else colour or None)


def shown_document(path):
    root = ET.parse(path).getroot()
    data = {d.get("name"): d for d in root.iter(AWML + "d")}
    shown = Shown()

    def runs(element, inherited, paragraph):
        here = dict(inherited)
        here.update(props(element))
        if element.text:
            paragraph.chars.extend((c, look(here)) for c in element.text)
        for child in element:
            tag = child.tag[len(AWML):]
            if tag == "c":
                runs(child, here, paragraph)
            elif tag == "br":
                paragraph.chars.append(("\n", look(here)))
            elif tag == "pbr":
                if paragraph.chars:
                    paragraph.chars.append(("\f", look(here)))  # a page break inside a paragraph
                else:
                    paragraph.page_before = True
            elif tag == "tab":
                paragraph.chars.append(("\t", look(here)))
            elif tag == "image":
                paragraph.chars.append((PICTURE, look(here)))
                size = props(child)
                d = data.get(child.get("dataid"))
                shown.pictures.append(ShownPicture(
                    width=length_cm(size.get("width")), height=length_cm(size.get("height")),
                    mime=d.get("mime-type") if d is not None else None,
                    data=base64.b64decode("".join((d.text or "").split())) if d is not None else b""))
            elif tag in ("a", "bookmark", "field", "span"):
                runs(child, here, paragraph)
            if child.tail:
                paragraph.chars.extend((c, look(here)) for c in child.tail)

    for section in root.iter(AWML + "section"):
        for p in section.findall(AWML + "p"):
            paragraph = ShownParagraph(align=ALIGN.get(props(p).get("text-align", "left").strip(), "?"),
                                       page_before=False)
            runs(p, {}, paragraph)
            shown.paragraphs.append(paragraph)
    return shown


def stem(rtf, out):
    return os.path.join(out, "abiword", os.path.splitext(os.path.basename(rtf))[0])


def abiword(home, target, rtf, output, report):
    try:
        result = run(["abiword", "--to=" + target, "-o", output, rtf], timeout=TIMEOUT,
                     env=dict(os.environ, HOME=home))
    except (OSError, subprocess.TimeoutExpired) as error:
        report.fail(NAME, rtf, "start", "abiword could not convert it: %s" % error)
        return False
    if result.returncode != 0 or not os.path.exists(output):
        report.fail(NAME, rtf, "start", "abiword --to=%s exited %d: %s"
                    % (target, result.returncode, (result.stderr or result.stdout).strip()[-300:]))
        return False
    return True


def read(rtfs, out, report):
    """Every RTF as AbiWord shows it, by RTF path; each is also made a PDF."""
    os.makedirs(os.path.join(out, "abiword"), exist_ok=True)
    shown = {}
    with tempfile.TemporaryDirectory(prefix="kap-abiword-") as home:
        for rtf in rtfs:
            if abiword(home, "abw", rtf, stem(rtf, out) + ".abw", report):
                try:
                    shown[rtf] = shown_document(stem(rtf, out) + ".abw")
                except (OSError, ET.ParseError) as error:
                    report.fail(NAME, rtf, "start", "AbiWord's document of %s cannot be read: %s" % (rtf, error))
            abiword(home, "pdf", rtf, stem(rtf, out) + ".pdf", report)
    return shown


def check_more(source, expected, rtf, out, report):
    """The page breaks in AbiWord's PDF."""
    if os.path.exists(stem(rtf, out) + ".pdf"):
        check_pages(NAME, source.path, expected, stem(rtf, out) + ".pdf", report)
