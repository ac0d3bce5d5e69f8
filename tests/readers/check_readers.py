#!/usr/bin/env python3
"""The reader check: KAP converts the tour and the documents in
tests/readers/documents/, and four independent RTF readers open every RTF it
wrote: LibreOffice, AbiWord, the RichEdit control under Wine and pandoc. What
each shows must be what the markup asks for (model.py works that out), apart
from what a reader cannot show or shows in its own way; those are written to
docs/READERS.md, feature by reader.

Run from the top folder through tests/readers/run, which starts Wine.
Usage: check_readers.py [--screenshot]   (--screenshot also copies page 1 of
the tour, as LibreOffice and as AbiWord show it, and its last page, the
characters of every script, as AbiWord shows it, to docs/)
"""
import collections
import os
import shutil
import subprocess
import sys

import abiword
import libreoffice
import pandoc
import richedit
from model import DOCUMENTS, FEATURES, KAP, OUT, TOUR, Report, Source, check_document, exercised_features, \
    observed_quirks, render_page, run

READERS = [libreoffice, abiword, richedit, pandoc]
TABLE = "docs/READERS.md"
# The tour's pages rendered to OUT and copied to docs/ by --screenshot:
# reader, page (0 is the last: the characters of every script), the name in
# OUT, the picture in docs/. The characters are AbiWord's: LibreOffice 7.4
# leaves colour emoji out of the PDFs it writes (AbiWord draws them through
# cairo).
SCREENSHOTS = [(libreoffice, 1, "tour-page1-libreoffice", "docs/tour-page1.png"),
               (abiword, 1, "tour-page1-abiword", "docs/tour-page1-abiword.png"),
               (abiword, 0, "tour-characters-abiword", "docs/tour-characters.png")]


def page_name(page):
    return "page %d" % page if page else "last page"


def convert(sources, report):
    """KAP's RTF of every source, by source."""
    rtfs = []
    for source in sources:
        if os.path.exists(source.output):
            os.remove(source.output)  # KAP never shortens a file: start from none
        os.makedirs(os.path.dirname(source.output) or ".", exist_ok=True)  # KAP makes no folder
        result = run([KAP, source.path], timeout=60, stdin=subprocess.DEVNULL)
        if result.returncode != 0 or not result.stderr.endswith(" processed!\n"):
            report.fail("KAP", source.path, "text", "KAP said %r (exit %d)" % (result.stderr, result.returncode))
        rtfs.append(source.output)
    by_stem = collections.Counter(os.path.splitext(os.path.basename(r))[0] for r in rtfs)
    assert max(by_stem.values()) == 1, "two documents would convert to the same name in %s" % OUT
    return rtfs


def version(reader):
    try:
        said = run(reader.VERSION_COMMAND, timeout=60)
    except OSError as error:
        return str(error)
    return next((line.strip() for line in (said.stdout + said.stderr).splitlines() if line.strip()), "?")


def cell(reader, feature, report, seen, exercised):
    if report.failed(reader.NAME, "start"):
        return "**could not be started**"
    if report.failed(reader.NAME, feature):
        return "**fails** (see the test log)"
    if feature in reader.NOT_SHOWN:
        return "not shown: " + reader.NOT_SHOWN[feature]
    differently = [q.description for q in seen if q.feature == feature]
    if differently:
        return "shown differently: " + "; ".join(differently)
    if feature in ("non-ASCII", "beyond U+FFFF") and feature not in exercised:
        return "not tried (no document has one)"
    return "shown"


def write_table(report, seen, exercised, versions):
    lines = [
        "# What each reader shows of KAP's documents",
        "",
        "Written by `tests/readers/run` (part of `scripts/test-all`) from its last run; do not edit by hand.",
        "Every reader opens the RTF that KAP writes for the tour and for the documents in",
        "`tests/readers/documents/`, and what it shows is compared with what the markup asks for.",
        "\"Shown differently\" and \"not shown\" are what the check accepts from that reader.",
        "",
        "| | " + " | ".join(r.NAME for r in READERS) + " |",
        "|---|" + "---|" * len(READERS),
    ]
    for feature, title in FEATURES.items():
        title = title.replace("|", "\\|")
        lines.append("| " + title + " | " + " | ".join(
            cell(r, feature, report, seen[r], exercised).replace("|", "\\|") for r in READERS) + " |")
    lines += ["", "Versions: " + "; ".join("%s: %s" % (r.NAME, versions[r]) for r in READERS) + ".", ""]
    with open(TABLE, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def main(argv):
    if not os.access(KAP, os.X_OK):
        print("%s is missing; scripts/test-all builds it" % KAP, file=sys.stderr)
        return 1
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    report = Report()
    sources = [Source(path) for path in [TOUR] + DOCUMENTS if os.path.exists(path)]
    rtfs = convert(sources, report)
    exercised = set().union(*(exercised_features(s) for s in sources))
    seen, versions = {}, {}
    for reader in READERS:
        versions[reader] = version(reader)
        shown = reader.read(rtfs, OUT, report)
        seen[reader] = []
        for source, rtf in zip(sources, rtfs):
            refused = [q for q in reader.QUIRKS if q.refuses and q.refuses(source)]
            if rtf not in shown and refused:
                report.forgive(reader.NAME, rtf)  # the document was refused as that reader is known to
                seen[reader] += [q for q in refused if q not in seen[reader]]
            if rtf not in shown:
                continue
            quirks = observed_quirks(source, reader.QUIRKS)
            seen[reader] += [q for q in quirks if q not in seen[reader]]
            expected = check_document(reader.NAME, source, shown[rtf], reader.NOT_SHOWN, reader.QUIRKS, report)
            reader.check_more(source, expected, rtf, OUT, report)
        problems = [f for f in report.failures if f[0] == reader.NAME]
        print("  %-16s %s: %d documents, %s" % (reader.NAME, versions[reader], len(shown),
                                                "%d failures" % len(problems) if problems else "as expected"))
    write_table(report, seen, exercised, versions)

    tour_rtf = rtfs[0]
    if os.path.exists(richedit.stem(tour_rtf, OUT) + ".json"):
        print("RichEdit's plain text of the tour (EM_GETTEXTEX):")
        for line in richedit.plain_text(tour_rtf, OUT).split("\n"):
            print("  | " + line)
    for reader, page, name, _ in SCREENSHOTS:
        pdf = reader.stem(tour_rtf, OUT) + ".pdf"
        if not (os.path.exists(pdf) and render_page(pdf, page, os.path.join(OUT, name))):
            report.fail(reader.NAME, TOUR, "start", "no %s of the tour rendered from %s" % (page_name(page), pdf))

    for reader, document, feature, message in report.failures[:80]:
        print("FAIL %s: %s: [%s] %s" % (reader, document, feature, message))
    if report.failures:
        print("%d failures (what the readers made is in %s; the table in %s)" % (len(report.failures), OUT, TABLE))
        return 1
    print("%d readers show %d documents as their markup asks, apart from what %s lists"
          % (len(READERS), len(sources), TABLE))
    if "--screenshot" in argv:
        for reader, page, name, picture in SCREENSHOTS:
            shutil.copyfile(os.path.join(OUT, name + ".png"), picture)
            print("%s of the tour as %s shows it copied to %s" % (page_name(page).capitalize(), reader.NAME, picture))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
