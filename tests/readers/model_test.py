#!/usr/bin/env python3
"""The reader model's own reading, on cases no document of the check shows
yet: source files in every encoding KAP reads, and the RTF escapes of
characters beyond ASCII. tests/readers/run runs it before the readers."""
import os
import tempfile
import unittest

from model import RtfReading, file_lines, kap_text


def visible(fragment, words=None):
    reading = RtfReading(words or {})
    reading.fragment(fragment)
    return "|".join(p.text() for p in reading.paragraphs)


class FileLines(unittest.TestCase):
    CASES = [
        ("code page 1252", b"\\h1\r\nGr\xfc\xdfe \x80\x81\n", ["\\h1", "Gr\u00fc\u00dfe \u20ac\x81"]),
        ("UTF-8", "\\h1\nGrüße €\n".encode(), ["\\h1", "Grüße €"]),
        ("UTF-8 after a byte order mark", b"\xef\xbb\xbf" + "\\h1\r\nGrüße\r\n".encode(), ["\\h1", "Grüße"]),
        ("UTF-16 LE after a byte order mark", b"\xff\xfe" + "\\h1\r\nGrüße 😀\rend\0".encode("utf-16-le"),
         ["\\h1", "Grüße 😀", "end"]),
        ("empty lines, CR LF as one line end", b"a\n\n\r\nb\r", ["a", "", "", "b"]),
    ]

    def test_lines_by_encoding(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, data, lines in self.CASES:
                path = os.path.join(folder, "source.txt")
                with open(path, "wb") as f:
                    f.write(data)
                self.assertEqual(file_lines(path), lines, name)


class Escapes(unittest.TestCase):
    CASES = [
        ("\\'e4\\'f6\\'fc\\'80", "äöü€"),
        ("\\u8364? x", "€ x"),
        ("\\u8364 ? x", "€ x"),
        ("\\u-4064?", "\uf020"),
        ("\\u-10179?\\u-8704? x", "😀 x"),
        ("{\\uc2\\u8364??x}\\u8364?y", "€x€y"),
        ("\\u8364\\'3fx", "€x"),
        ("{\\uc0\\u8364 x}", "€x"),
        ("\\u8364{?}x", "€?x"),
    ]

    def test_escapes(self):
        for fragment, text in self.CASES:
            self.assertEqual(visible(fragment), text, fragment)

    def test_what_kap_writes(self):
        """The text of a Unicode file as KAP writes it: \\'hh where code page
        1252 has the character, else \\uN ? (a blank, then the fallback) for
        each UTF-16 unit; and what the reading makes of it again."""
        text = "a€é 中😀Ωx"
        written = kap_text(text, True)
        self.assertEqual(written, "a\\'80\\'e9 \\u20013 ?\\u-10179 ?\\u-8704 ?\\u937 ?x")
        self.assertEqual(visible(written), text)


if __name__ == "__main__":
    unittest.main()
