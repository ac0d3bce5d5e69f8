// What the POSIX host prints of a path or a line a document chose: every
// control character shown as an escape, every other byte as it is.
#include "host/terminal_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kap {
namespace {

struct Case {
    std::string text;
    std::string shown;
};

TEST(TerminalText, ControlCharactersAreShownAndTheRestStays) {
    const Case cases[] = {
        // An erased line and a cursor moved up, which could forge a message.
        {"../\033[2K\033[1Aforged", "../\\033[2K\\033[1Aforged"},
        {"bell\a", "bell\\a"},
        {"\b\t\n\v\f\r", "\\b\\t\\n\\v\\f\\r"},
        {std::string("nul\0end", 7), "nul\\000end"},
        {"\x01\x1f", "\\001\\037"},
        {"del\x7f", "del\\177"},
        // C1 as a byte of its own (CSI, in terminals that take 8-bit controls) ...
        {"\x9b" "2K", "\\x9b2K"},
        {"\x80\x9f", "\\x80\\x9f"},
        // ... and in UTF-8.
        {"\xc2\x9b" "2K", "\\xc2\\x9b2K"},
        {"\xc2\x85", "\\xc2\\x85"},
        // Windows paths keep their backslashes, letters beyond ASCII stay whole.
        {"C:\\Users\\K\xc3\xa4the\\doc.txt", "C:\\Users\\K\xc3\xa4the\\doc.txt"},
        {"\xc2\xa0\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80", "\xc2\xa0\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"\xce\xb1\xce\xb2\xe4\xb8\xad", "\xce\xb1\xce\xb2\xe4\xb8\xad"},
        // Bytes of an ANSI text from 0xA0 up stay; a lead byte without its
        // continuation is no C1 control.
        {"Fu\xdf", "Fu\xdf"},
        {"Gr\xf6\xdf" "e \xa3 \xbf", "Gr\xf6\xdf" "e \xa3 \xbf"},
        {"\xc2", "\xc2"},
        {"\xc2" "A", "\xc2" "A"},
        {"\xc3\xa4\xa4", "\xc3\xa4\xa4"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(terminalText(c.text), c.shown) << c.shown;
}

// Each class of what a lenient terminal or the eye would take for something
// else, beside its neighbours that stay: well-formed means the shortest form,
// no surrogate, nothing past U+10FFFF, and a byte of a sequence that goes
// wrong is shown whole; the characters that turn the text's direction, show
// nothing or break the line are shown by their number.
TEST(TerminalText, DeceptiveSequencesAndCharactersAreShown) {
    const Case cases[] = {
        // Overlong forms of ESC and CSI, which a lenient reader decodes.
        {"\xe0\x80\x9b[2K", "\\xe0\\x80\\x9b[2K"},
        {"\xf0\x80\x80\x9b", "\\xf0\\x80\\x80\\x9b"},
        {"\xe0\x82\x9b", "\\xe0\\x82\\x9b"},
        {"\xc1\x9b", "\\xc1\\x9b"},
        {"\xc0\x80", "\\xc0\\x80"},
        {"\xe0\x9f\xbf", "\\xe0\\x9f\\xbf"},
        {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
        // The oldest five- and six-byte forms.
        {"\xf8\x80\x80\x80\x9b", "\\xf8\\x80\\x80\\x80\\x9b"},
        {"\xfc\x80\x80\x80\x80\x9b", "\\xfc\\x80\\x80\\x80\\x80\\x9b"},
        // Surrogates, and beyond U+10FFFF.
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xed\xbf\xbf", "\\xed\\xbf\\xbf"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
        // A sequence cut short, by another byte or by the end.
        {"\xe2\xa0" "x", "\\xe2\\xa0x"},
        {"\xf0\x9f\x98", "\\xf0\\x9f\\x98"},
        {"\xe2\x80\xc3\xa4", "\\xe2\\x80\xc3\xa4"},
        // The well-formed edges stay.
        {"\xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80", "\xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80"},
        {"\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf"},
        // Bidirectional controls: exe.jpg must not read as gpj.exe.
        {"kap: \xe2\x80\xaegpj.exe", "kap: \\u202egpj.exe"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
        // Zero-width and invisible characters, a byte order mark among them.
        {"a\xe2\x80\x8b" "b\xe2\x80\x8c\xe2\x80\x8d\xe2\x80\x8e\xe2\x80\x8f", "a\\u200bb\\u200c\\u200d\\u200e\\u200f"},
        {"\xe2\x81\xa0\xef\xbb\xbfx", "\\u2060\\ufeffx"},
        // Line and paragraph separators.
        {"one\xe2\x80\xa8two\xe2\x80\xa9", "one\\u2028two\\u2029"},
        // Their neighbours are characters like any other.
        {"\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf", "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf"},
        {"\xe2\x81\xa1\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe\xef\xbf\xbd", "\xe2\x81\xa1\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe\xef\xbf\xbd"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminalText(c.text), c.shown) << c.shown;
}

// What a lenient terminal makes of bytes: at a lead byte, the character of
// it and of the continuation bytes after it, as many as it announces, in
// whatever form (overlong, surrogate, past U+10FFFF); -1 for a byte that
// starts none. `length` is how many bytes it took.
long lenientCharacter(const std::string& text, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    length = 1;
    if (lead < 0x80) return lead;
    if (lead < 0xC0) return lead < 0xA0 ? lead : -1;  // a C1 byte, taken by 8-bit terminals
    const std::size_t announced = lead >= 0xFC ? 5 : lead >= 0xF8 ? 4 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    long c = lead & (0x3F >> announced);
    while (length <= announced && i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
        c = (c << 6) | (static_cast<unsigned char>(text[i + length++]) & 0x3F);
    return length == announced + 1 ? c : -1;
}

bool actsOrHides(long c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           (c >= 0x200B && c <= 0x200F) || c == 0x2060 || c == 0xFEFF || c == 0x2028 || c == 0x2029 ||
           (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF;
}

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Whatever the bytes (random, and drawn from the bytes of the deceptive
// forms), what is shown, read by a lenient terminal, holds no control
// character, none that turns or hides text, no surrogate and nothing past
// U+10FFFF; and text without any of them is shown as it is.
TEST(TerminalText, NothingRawReachesTheTerminal) {
    std::mt19937 random(7);
    const unsigned char palette[] = {0x1b, 0x9b, 0x80, 0x82, 0x8f, 0x90, 0xa0, 0xa8, 0xae, 0xbb, 0xbf, 0xc0, 0xc1,
                                     0xc2, 0xc3, 0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xf8, 0xfc, 0x81, 'a'};
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 40, '\0');
        for (char& c : text)
            c = static_cast<char>(round % 2 == 0 ? random() : palette[random() % sizeof palette]);
        const std::string shown = terminalText(text);
        for (std::size_t i = 0, length = 0; i < shown.size(); i += length) {
            const long c = lenientCharacter(shown, i, length);
            ASSERT_FALSE(c >= 0 && actsOrHides(c)) << "round " << round << ", byte " << i << ": " << shown;
        }
    }
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        bool plain = true;
        for (int n = static_cast<int>(random() % 20); n > 0; --n) {
            // Mostly near the characters shown, the rest anywhere.
            char32_t c = round % 2 == 0 ? 0x2000 + random() % 0x80 : random() % 0x110000;
            if (c >= 0xD800 && c <= 0xDFFF) c = 0xFEFF;
            plain = plain && !actsOrHides(c);
            text += utf8(c);
        }
        if (plain) {
            EXPECT_EQ(terminalText(text), text);
        }
    }
}

}  // namespace
}  // namespace kap
