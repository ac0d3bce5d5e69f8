"""LibreOffice as a reader: headless, with a fresh profile, it converts every
RTF to its flat ODT (read here) and to a PDF (for the page breaks, and page 1
of the tour for the README)."""
import base64
import os
import re
import subprocess
import tempfile
import xml.etree.ElementTree as ET

from model import PICTURE, Look, Shown, ShownParagraph, ShownPicture, check_pages, run

NAME = "LibreOffice"
VERSION_COMMAND = ["soffice", "--version"]
NOT_SHOWN = {}
QUIRKS = []
TIMEOUT = 180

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


def frame(element):
    image = element.find(q("draw:image"))
    data = image.find(q("office:binary-data")) if image is not None else None
    return ShownPicture(width=length_cm(element.get(q("svg:width"))), height=length_cm(element.get(q("svg:height"))),
                        mime=image.get(q("draw:mime-type")) if image is not None else None,
                        data=base64.b64decode("".join(data.text.split())) if data is not None and data.text else b"")


def length_cm(text):
    m = re.fullmatch(r"([0-9.]+)(cm|mm|in|pt)", text or "")
    if not m:
        return None
    return float(m.group(1)) * {"cm": 1.0, "mm": 0.1, "in": 2.54, "pt": 2.54 / 72}[m.group(2)]


class FlatOdt:
    """LibreOffice's paragraphs with the properties in force at every
    character, resolved through the style chain (default, named, automatic,
    span), as a Shown document."""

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
        self.shown = Shown()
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
                paragraph = ShownParagraph(align=shown_align(props), page_before=props.get(q("fo:break-before")) == "page")
                self._runs(child, props, paragraph.chars)
                self.shown.paragraphs.append(paragraph)
            elif child.tag in (q("text:section"), q("text:list"), q("text:list-item")):
                self._paragraphs(child)

    def _shown(self, props):
        size = props.get(q("fo:font-size"), "")
        weight = props.get(q("fo:font-weight"), "normal")
        underline = props.get(q("style:text-underline-style"), "none")
        return Look(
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
                self.shown.pictures.append(frame(child))
            elif tag in (q("text:a"), q("text:bookmark-ref")):
                self._runs(child, props, chars)
            # soft page breaks, bookmarks and the like show nothing
            if child.tail:
                chars.extend((c, shown) for c in child.tail)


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


def soffice(profile, target, outdir, files, report):
    """One LibreOffice run converts every document; what it says is kept."""
    try:
        result = run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                      "--convert-to", target, "--outdir", outdir] + files, timeout=TIMEOUT)
    except (OSError, subprocess.TimeoutExpired) as error:
        report.fail(NAME, "soffice", "start", "no %s: %s" % (target, error))
        return ""
    said = result.stdout + result.stderr
    for line in said.splitlines():
        if line.startswith("Error"):
            report.fail(NAME, "soffice", "start", line)
    return said


def read(rtfs, out, report):
    """Every RTF as LibreOffice shows it, by RTF path."""
    folder = os.path.join(out, "libreoffice")
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="kap-reader-") as profile:
        log = soffice(profile, "fodt", folder, rtfs, report)
        log += soffice(profile, "pdf", folder, rtfs, report)
    with open(os.path.join(folder, "soffice.log"), "w") as f:
        f.write(log)
    shown = {}
    for rtf in rtfs:
        try:
            shown[rtf] = FlatOdt(stem(rtf, out) + ".fodt").shown
        except (OSError, ET.ParseError) as error:
            report.fail(NAME, rtf, "start", "LibreOffice did not open %s: %s" % (rtf, error))
    return shown


def stem(rtf, out):
    return os.path.join(out, "libreoffice", os.path.splitext(os.path.basename(rtf))[0])


def check_more(source, expected, rtf, out, report):
    """The page breaks in LibreOffice's PDF."""
    pdf = stem(rtf, out) + ".pdf"
    if not os.path.exists(pdf):
        report.fail(NAME, source.path, "page breaks", "LibreOffice made no PDF of %s" % rtf)
        return
    check_pages(NAME, source.path, expected, pdf, report)
