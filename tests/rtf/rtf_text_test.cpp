// What the text of a Unicode file becomes in the document: a table of
// cases, every form of the escaper against a plain escaper written from the
// rule on random text and on every code point, and pieces cut anywhere
// escaping as the whole.
#include "rtf/rtf_text.h"

#include <gtest/gtest.h>

#include <random>

#include "support/test_host.h"

namespace kap {
namespace {

std::string escaped(const std::string& text) {
    return test::rtfTextOf(text);
}

TEST(RtfText, EscapingTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\\'fc\\'dfe"},
        {"\xe2\x82\xac 5", "\\'80 5"},
        {"\xe4\xbd\xa0\xe5\xa5\xbd", "\\u20320 ?\\u22909 ?"},         // 你好
        {"\xf0\x9f\x98\x80", "\\u-10179 ?\\u-8704 ?"},                // U+1F600, two units
        {"\xf0\x90\x80\x80x", "\\u-10240 ?\\u-9216 ?x"},              // U+10000, the longest escape
        {"\xef\xac\x81", "\\u-1279 ?"},                               // U+FB01
        {"a\xef\xbb\xbf" "b", "a\\u-257 ?b"},                         // U+FEFF inside a line
        {"{\\b fett} \\'e4", "{\\b fett} \\'e4"},                     // RTF in the text stays RTF
        {"Fu\xdf\x93", "Fu\\u2003 ?"},                                // cp1252 bytes that look like UTF-8
        {"\xc2\xa0\xc3\xbf", "\\'a0\\'ff"},                           // the ends of the Latin-1 range
        {"\xc2\x80\xc2\x9f", "\\u128 ?\\u159 ?"},                     // C1 controls are not in cp1252
        {"\xc5\x91\xcb\x9d", "\\u337 ?\\u733 ?"},                     // beside cp1252's Œ and ˜
        {"\xe8\x80\x80\xef\xbf\xbf", "\\u-32768 ?\\u-1 ?"},           // U+8000 and U+FFFF: negative
        {"\xe7\xbf\xbf", "\\u32767 ?"},
        {"\xf4\x8f\xbf\xbf", "\\u-9217 ?\\u-8193 ?"},                 // U+10FFFF
        // Bytes of no well-formed sequence stay as they are.
        {"a\xfc" "b", "a\xfc" "b"},
        {"\xc3", "\xc3"},
        {"\xed\xa0\x80", "\xed\xa0\x80"},
        {"\xe2\x82" "x", "\xe2\x82" "x"},
        {"\xf0\x9f\x98", "\xf0\x9f\x98"},
        {"", ""},
    };
    for (const auto& [text, rtf] : cases) EXPECT_EQ(escaped(text), rtf) << testing::PrintToString(text);
}

// Every one of code page 1252's characters above 0x7F by its own byte.
TEST(RtfText, EveryCp1252CharacterByItsByte) {
    const std::pair<const char*, const char*> specials[] = {
        {"€", "80"}, {"‚", "82"}, {"ƒ", "83"}, {"„", "84"}, {"…", "85"}, {"†", "86"}, {"‡", "87"},
        {"ˆ", "88"}, {"‰", "89"}, {"Š", "8a"}, {"‹", "8b"}, {"Œ", "8c"}, {"Ž", "8e"}, {"‘", "91"},
        {"’", "92"}, {"“", "93"}, {"”", "94"}, {"•", "95"}, {"–", "96"}, {"—", "97"}, {"˜", "98"},
        {"™", "99"}, {"š", "9a"}, {"›", "9b"}, {"œ", "9c"}, {"ž", "9e"}, {"Ÿ", "9f"},
    };
    for (const auto& [character, hex] : specials) EXPECT_EQ(escaped(character), std::string("\\'") + hex) << character;
    for (unsigned c = 0xA0; c <= 0xFF; ++c) {
        const std::string utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        char expected[8];
        std::snprintf(expected, sizeof expected, "\\'%02x", c);
        EXPECT_EQ(escaped(utf8), expected) << c;
    }
}

TEST(RtfText, FirstHighByteOnEveryLane) {
    for (std::size_t at = 0; at < 40; ++at) {
        std::string text(40, 'a');
        EXPECT_EQ(firstHighByte(text), 40u);
        text[at] = '\x80';
        EXPECT_EQ(firstHighByte(text), at);
    }
}

// ---- every form against the rule ---------------------------------------------

// Code page 1252's characters beyond ASCII that are not their own byte.
const std::pair<char32_t, unsigned> cp1252Specials[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87},
    {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91},
    {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98},
    {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// The RTF form by the rule, a character at a time: decoded by the rule
// itself, then \'hh when code page 1252 has it, else \uN ? for each UTF-16
// unit; a byte of no well-formed sequence as it is.
std::string escapedByRule(std::string_view text) {
    std::string out;
    char buffer[32];
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t n = test::utf8SequenceByRule(text, c);
        if (n <= 1) {
            out += text[0];
            text.remove_prefix(1);
            continue;
        }
        text.remove_prefix(n);
        int byte = c >= 0xA0 && c <= 0xFF ? static_cast<int>(c) : -1;
        for (const auto& [character, b] : cp1252Specials)
            if (character == c) byte = static_cast<int>(b);
        if (byte >= 0) {
            std::snprintf(buffer, sizeof buffer, "\\'%02x", byte);
            out += buffer;
            continue;
        }
        std::vector<int> units;
        if (c < 0x10000) {
            units = {static_cast<int>(c)};
        } else {
            units = {static_cast<int>(0xD800 + ((c - 0x10000) >> 10)),
                     static_cast<int>(0xDC00 + ((c - 0x10000) & 0x3FF))};
        }
        for (int unit : units) {
            std::snprintf(buffer, sizeof buffer, "\\u%d ?", unit >= 0x8000 ? unit - 0x10000 : unit);
            out += buffer;
        }
    }
    return out;
}

// Random UTF-8 of every length of sequence, characters of code page 1252
// and others, ASCII runs long and short, and bytes of no sequence.
std::string randomText(std::mt19937& random) {
    auto between = [&](int low, int high) {
        return static_cast<char>(low + static_cast<int>(random() % (high - low + 1)));
    };
    auto cont = [&] { return between(0x80, 0xBF); };
    std::string text;
    const std::size_t pieces = random() % 60;
    for (std::size_t p = 0; p < pieces; ++p) {
        switch (random() % 14) {
            case 0: text += {'\xc3', between(0x80, 0xBF)}; break;                       // Latin-1
            case 1: text += {between(0xC2, 0xDF), cont()}; break;
            case 2: text += {'\xe2', between(0x80, 0x84), cont()}; break;               // punctuation, €, ™
            case 3: text += {between(0xE0, 0xEF), cont(), cont()}; break;                // some not well-formed
            case 4: text += {between(0xF0, 0xF4), cont(), cont(), cont()}; break;        // some not well-formed
            case 5: text += {'\xc5', between(0x90, 0xBF)}; break;                       // Œ œ Š š Ÿ Ž ž, others
            case 6: text += {'\xcb', between(0x80, 0xBF)}; break;                       // ˆ ˜ and others
            case 7: text += static_cast<char>(random() & 0xFF); break;
            case 8: text += cont(); break;
            case 9: text += std::string(random() % 70, between(0x20, 0x7E)); break;
            default: text += between(0x20, 0x7E); break;
        }
    }
    return text;
}

TEST(RtfText, EveryFormAgreesWithTheRule) {
    const std::vector<EscapeForm> forms = escapeForms();
    ASSERT_FALSE(forms.empty());
    EXPECT_STREQ(forms.front().name, "portable");
    std::mt19937 random(8);
    for (int round = 0; round < 20000; ++round) {
        const std::string text = randomText(random);
        const std::string expected = escapedByRule(text);
        for (const EscapeForm& form : forms) {
            // Exactly the room the writer gives, on the heap, so that a
            // sanitizer sees a byte written past it.
            std::vector<char> out(escapedCapacity(text.size()));
            const std::size_t size = form.escape(text, out.data());
            ASSERT_LE(size, out.size()) << form.name;
            ASSERT_EQ(std::string(out.data(), size), expected) << form.name << " " << testing::PrintToString(text);
        }
    }
}

// Every code point, its UTF-8 bytes made by hand (those of the surrogates,
// which are no well-formed sequence, among them), each between ASCII runs
// long enough for every form's block copy: the table of the two-byte
// characters and the escapes of the longer ones, entry by entry.
TEST(RtfText, EveryCodePointInEveryFormAsByTheRule) {
    auto append = [](std::string& text, char32_t c) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            text += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            text += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                     static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    };
    const std::string run(33, 'r');
    for (char32_t first = 0; first <= 0x10FFFF; first += 0x1000) {
        std::string text;
        for (char32_t c = first; c < first + 0x1000; ++c) {
            append(text, c);
            if (c % 4 == 0) text += run.substr(0, c % 37);
        }
        const std::string expected = escapedByRule(text);
        for (const EscapeForm& form : escapeForms()) {
            std::vector<char> out(escapedCapacity(text.size()));
            const std::size_t size = form.escape(text, out.data());
            ASSERT_EQ(std::string(out.data(), size), expected) << form.name << " from U+" << std::hex << static_cast<unsigned>(first);
        }
    }
}

// Every kind of character, and every kind of byte of no sequence, at every
// offset of the widest block any form takes (32 bytes) and past it, with
// the text ending at every distance after it: where a form's word or block
// ends, where the text ends (its last word moved down), a sequence cut by
// the end. Each also beside every other kind. Every text is escaped twice,
// so that an escape made the first time a unit is met and one copied later
// are both held to the rule. The room is exactly escapedCapacity's, on the
// heap, so that a sanitizer sees a byte written past it.
TEST(RtfText, EveryKindOfCharacterAtEveryOffsetAndEveryEnd) {
    const std::string kinds[] = {
        "\xc3\xbc",          // ü: code page 1252, two bytes
        "\xce\xb1",          // α: \uN ?, two bytes
        "\xdf\xbf",          // U+07FF: the last of two bytes
        "\xe2\x82\xac",      // €: code page 1252, three bytes
        "\xe0\xa0\x80",      // U+0800: the first of three bytes
        "\xe4\xbd\xa0",      // 你
        "\xed\x9f\xbf",      // U+D7FF: before the surrogates
        "\xef\xbf\xbf",      // U+FFFF: negative
        "\xf0\x9f\x98\x80",  // 😀: a surrogate pair
        "\xf4\x8f\xbf\xbf",  // U+10FFFF
        "\x80",               // a continuation alone
        "\xc3",               // a lead, then no continuation
        "\xc0\xaf",           // overlong
        "\xe0\x80\x80",       // overlong, three bytes
        "\xed\xa0\x80",       // a surrogate
        "\xf4\x90\x80\x80",   // beyond U+10FFFF
        "\xf5\x80\x80\x80",   // no lead
        "\xff",
        "\xe2\x82",           // three bytes cut short
        "\xf0\x9f\x98",       // four bytes cut short
    };
    const std::vector<EscapeForm> forms = escapeForms();
    auto check = [&](const std::string& text) {
        const std::string expected = escapedByRule(text);
        for (const EscapeForm& form : forms) {
            for (int pass = 0; pass < 2; ++pass) {
                std::vector<char> out(escapedCapacity(text.size()));
                const std::size_t size = form.escape(text, out.data());
                ASSERT_EQ(std::string(out.data(), size), expected) << form.name << " " << testing::PrintToString(text);
            }
        }
    };
    for (const std::string& kind : kinds) {
        for (std::size_t before = 0; before <= 40; ++before)
            for (std::size_t after = 0; after <= 40; ++after)
                check(std::string(before, 'a') + kind + std::string(after, 'b'));
        for (const std::string& next : kinds)
            for (std::size_t before = 0; before <= 34; ++before)
                for (std::size_t after : {0, 1, 7, 8, 9})
                    check(std::string(before, 'a') + kind + next + std::string(after, 'b'));
    }
}

// Pieces of a text, each escaped with the start of a sequence it cuts off
// kept for the next (as the writer does with a long line), escape as the
// whole text does.
TEST(RtfText, PiecesCutAnywhereEscapeAsTheWhole) {
    const std::pair<std::string, std::size_t> cuts[] = {
        {"ab", 0}, {"a\xc3", 1}, {"a\xe2\x82", 2}, {"\xf0\x9f\x98", 3}, {"\xe0\xa0", 2},
        // Whole, or no start of a well-formed sequence.
        {"\xf0\x9f\x98\x80", 0}, {"\xc3\xbc", 0}, {"\xe0\x80", 0}, {"\xed\xa0", 0}, {"\xf4\x90", 0},
        {"\xf5\x80", 0}, {"\x80\x80\x80", 0}, {"\xc3\x80\x80", 0}, {"", 0},
    };
    for (const auto& [text, cut] : cuts) EXPECT_EQ(cutSequenceLength(text), cut) << testing::PrintToString(text);
    std::mt19937 random(4);
    for (int round = 0; round < 5000; ++round) {
        const std::string text = randomText(random);
        std::string out;
        std::string carry;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t piece = std::min<std::size_t>(1 + random() % 9, text.size() - at);
            const std::string joined = carry + text.substr(at, piece);
            at += piece;
            const std::size_t kept = cutSequenceLength(joined);
            out += test::rtfTextOf(std::string_view(joined).substr(0, joined.size() - kept));
            carry = joined.substr(joined.size() - kept);
        }
        out += test::rtfTextOf(carry);
        ASSERT_EQ(out, escaped(text)) << testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace kap
