"""The RichEdit 2.0 control that WordPad is built on, here Wine's
riched20.dll, as a reader: tests/readers/richedit_dump.cpp streams every RTF
into a hidden control and writes out its plain text, its character format run
by run and every paragraph's alignment. tests/readers/run starts Wine on a
private display and names the helper in KAP_RICHEDIT_HELPER."""
import json
import os
import subprocess

from model import PICTURE, Look, Quirk, RtfReading, Shown, ShownParagraph, map_alignment, map_chars, without_pictures

NAME = "RichEdit (Wine)"
VERSION_COMMAND = ["wine", "--version"]
NOT_SHOWN = {
    "picture width": "no picture is shown",
    "picture shape": "no picture is shown",
    "picture kind": "no picture is shown",
    "picture bytes": "no picture is shown",
}


def page_as_paragraph_end(reading, name, param, delimited):
    RtfReading.base_word(reading, "par", param, delimited)


QUIRKS = [
    Quirk("line breaks", "as a blank (in the control's default format)",
          transform=map_chars(lambda ch, fmt: " " if ch == "\n" else ch, compared=False)),
    Quirk("page breaks", "as a paragraph end, without a new page", words={"page": page_as_paragraph_end}),
    Quirk("alignment", "justified as left", transform=map_alignment({"justified": "left"})),
    Quirk("distributed", "as left", transform=map_alignment({"distributed": "left"})),
    Quirk("pictures", "left out (the control shows no PNG or JPEG picture)", transform=without_pictures),
]
TIMEOUT = 300
# wAlignment of PARAFORMAT2: PFA_LEFT, PFA_RIGHT, PFA_CENTER, PFA_JUSTIFY.
ALIGN = {1: "left", 2: "right", 3: "center", 4: "justified"}
# The characters the control puts into its plain text for marks of its own.
MARKS = {"\x0b": "\n", "\ufffc": PICTURE}


def shown_document(dump):
    text = dump["text"]
    # The helper counts positions in UTF-16 units, as the control does.
    index = [k for k, c in enumerate(text) for _ in range(2 if ord(c) > 0xFFFF else 1)] + [len(text)]
    looks = [None] * len(text)
    for r in dump["runs"]:
        look = Look(size=r["twips"] / 20, bold=r["bold"], italic=r["italic"], underline=r["underline"],
                    font=r["face"], colour=r["colour"])
        start, end = index[r["start"]], index[r["end"]]
        looks[start:end] = [look] * (end - start)
    shown = Shown()
    formats = {index[p["start"]]: p for p in dump["paragraphs"]}
    start = 0
    for end in [i for i, c in enumerate(text) if c == "\r"] + [len(text)]:
        p = formats.get(start, {})
        paragraph = ShownParagraph(align=ALIGN.get(p.get("align"), str(p.get("align"))),
                                   page_before=p.get("page_before"))
        paragraph.chars = [(MARKS.get(c, c), looks[k]) for k, c in enumerate(text[start:end], start)]
        shown.paragraphs.append(paragraph)
        start = end + 1
    return shown


def plain_text(rtf, out):
    """The control's plain text of one document, its paragraphs on lines."""
    with open(stem(rtf, out) + ".json", encoding="utf-8") as f:
        return json.load(f)["text"].replace("\r", "\n")


def stem(rtf, out):
    return os.path.join(out, "richedit", os.path.splitext(os.path.basename(rtf))[0])


def read(rtfs, out, report):
    """Every RTF as the control shows it, by RTF path: one run of the helper
    for all of them."""
    if os.environ.get("KAP_WINE_ERROR"):
        report.fail(NAME, "wine", "start", "Wine could not be started: " + os.environ["KAP_WINE_ERROR"])
        return {}
    helper = os.environ.get("KAP_RICHEDIT_HELPER", "")
    os.makedirs(os.path.join(out, "richedit"), exist_ok=True)
    pairs = [part for rtf in rtfs for part in (rtf, stem(rtf, out) + ".json")]
    log = os.path.join(out, "richedit", "helper.log")
    # Into a file, not a pipe: the processes Wine starts beside the helper
    # would hold a pipe open after the helper has ended.
    with open(log, "w") as said:
        try:
            status = subprocess.run(["wine", helper] + pairs, stdin=subprocess.DEVNULL, stdout=said,
                                    stderr=subprocess.STDOUT, timeout=TIMEOUT).returncode
        except (OSError, subprocess.TimeoutExpired) as error:
            report.fail(NAME, helper, "start", "the helper did not run: %s" % error)
            return {}
    if status != 0:
        with open(log, errors="replace") as said:
            report.fail(NAME, helper, "start", "the helper exited %d: %s" % (status, said.read().strip()[-500:]))
    shown = {}
    for rtf in rtfs:
        try:
            with open(stem(rtf, out) + ".json", encoding="utf-8") as f:
                shown[rtf] = shown_document(json.load(f))
        except (OSError, ValueError) as error:
            report.fail(NAME, rtf, "start", "no dump of %s: %s" % (rtf, error))
    return shown


def check_more(source, expected, rtf, out, report):
    pass
