// Whole conversions of documents in every encoding an editor saves: the same
// text gives the same document, whatever the form of the file and its line
// ends; an ANSI file keeps every byte.
#include <gtest/gtest.h>

#include "support/test_host.h"

namespace kap {
namespace {

using test::TempDir;
using test::crlfLines;
using test::readFile;
using test::rtfHeader;
using test::writeFile;

const std::string startPrefix = "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql";

enum class Form { ansi, utf8, utf8WithMark, utf16le, utf16be };

// UTF-8 text (or, for the ANSI form, text in code page 1252 already) in the
// form's bytes.
std::string encode(const std::string& utf8, Form form) {
    switch (form) {
        case Form::ansi:
        case Form::utf8: return utf8;
        case Form::utf8WithMark: return "\xef\xbb\xbf" + utf8;
        case Form::utf16le:
        case Form::utf16be: break;
    }
    const bool le = form == Form::utf16le;
    std::string bytes = le ? "\xff\xfe" : "\xfe\xff";
    auto unit = [&](unsigned u) {
        const char low = static_cast<char>(u & 0xff);
        const char high = static_cast<char>(u >> 8);
        bytes += le ? low : high;
        bytes += le ? high : low;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        unsigned c = b;
        std::size_t n = 1;
        if (b >= 0xF0) {
            c = b & 0x07;
            n = 4;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            n = 2;
        }
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return bytes;
}

std::string joined(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

struct UnicodeFixture : ::testing::Test {
    TempDir dir;
    std::string out = dir / "out.rtf";

    // Converts the file `bytes` (as doc.txt) and gives what follows the header.
    std::string body(const std::string& bytes) { return test::convertBytesBody(dir / "doc.txt", out, bytes); }
};

// Every form with every line end, the output named on line 1 right after the
// mark: one document.
TEST_F(UnicodeFixture, EveryFormWithEveryLineEnd) {
    const std::string unicodeBody =
        crlfLines({startPrefix, "Gr\\'fc\\'dfe \\'96 5 \\'80", "\\par", startPrefix, "\\u20320 ?\\u22909 ? \\u-10179 ?\\u-8704 ?",
                   "\\par", "}"});
    const std::vector<std::string> text = {"\\output", out, "Grüße – 5 €", "你好 😀"};
    for (const std::string& end : {std::string("\n"), std::string("\r"), std::string("\r\n"), std::string(1, '\0')}) {
        for (Form form : {Form::utf8, Form::utf8WithMark, Form::utf16le, Form::utf16be}) {
            EXPECT_EQ(body(encode(joined(text, end), form)), unicodeBody)
                << "form " << static_cast<int>(form) << ", line end " << testing::PrintToString(end);
        }
        // The same letters in code page 1252: every byte as it stands.
        const std::vector<std::string> ansi = {"\\output", out, "Gr\xfc\xdf" "e \x96 5 \x80", "plain"};
        EXPECT_EQ(body(joined(ansi, end)),
                  crlfLines({startPrefix, "Gr\xfc\xdf" "e \x96 5 \x80", "\\par", startPrefix, "plain", "\\par", "}"}))
            << testing::PrintToString(end);
    }
}

// Each file in its own encoding: a UTF-16 include with markers given in a
// UTF-8 source, an ANSI include and a UTF-16 diagram.
TEST_F(UnicodeFixture, EachFileInItsOwnEncoding) {
    writeFile(dir / "teil.txt", encode(joined({"vorher", "[Anfang ä]Käse", "Brötchen[Ende ö]", "nachher"}, "\r\n"),
                                       Form::utf16le));
    writeFile(dir / "alt.txt", "M\xfc" "ller\n");
    writeFile(dir / "bild.txt", encode("┌─┐\n└─┘\n", Form::utf16be));
    const std::string source = joined({"\\output", out, "\\local", dir.path.string() + "/", "\\include",
                                       "teil.txt ts:[Anfang ä] te:[Ende ö]", "\\include", "alt.txt", "\\diagram",
                                       "bild.txt"},
                                      "\n");
    EXPECT_EQ(body(encode(source, Form::utf8)),
              crlfLines({startPrefix, "K\\'e4se", "\\line", "Br\\'f6tchen", "\\line", startPrefix, "M\xfcller", "\\line",
                         startPrefix, "\\ulnone\\i0\\b0\\f1\\fs14\\cf1\\ql", "\\u9484 ?\\u9472 ?\\u9488 ?", "\\line",
                         "\\u9492 ?\\u9472 ?\\u9496 ?", "\\line", "}"}));
}

// A path named in a Unicode file is its UTF-8 text.
TEST_F(UnicodeFixture, PathsFromAUtf16SourceAreTheirUtf8Text) {
    writeFile(dir / "Übersicht.txt", "eins\n");
    const std::string source = joined({"\\output", dir / "Ergebnis ö.rtf", "\\include", dir / "Übersicht.txt"}, "\n");
    writeFile(dir / "doc.txt", encode(source, Form::utf16le));
    const test::RunResult result = test::convert(dir / "doc.txt");
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_FALSE(result.messages.empty());
    EXPECT_EQ(result.messages.back().text, dir / "Ergebnis ö.rtf processed!");
    EXPECT_EQ(readFile(dir / "Ergebnis ö.rtf"), rtfHeader() + crlfLines({startPrefix, "eins", "\\line", "}"}));
}

}  // namespace
}  // namespace kap
