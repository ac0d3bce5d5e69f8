// What the text of a Unicode file becomes in the document.
#include "rtf/rtf_text.h"

#include <gtest/gtest.h>

namespace kap {
namespace {

std::string escaped(const std::string& text) {
    std::string out;
    appendRtfText(out, text);
    return out;
}

TEST(RtfText, EscapingTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\\'fc\\'dfe"},
        {"\xe2\x82\xac 5", "\\'80 5"},
        {"\xe4\xbd\xa0\xe5\xa5\xbd", "\\u20320?\\u22909?"},        // 你好
        {"\xf0\x9f\x98\x80", "\\u-10179?\\u-8704?"},                  // U+1F600, two units
        {"\xef\xac\x81", "\\u-1279?"},                                // U+FB01
        {"a\xef\xbb\xbf" "b", "a\\u-257?b"},                          // U+FEFF inside a line
        {"{\\b fett} \\'e4", "{\\b fett} \\'e4"},                     // RTF in the text stays RTF
        {"Fu\xdf\x93", "Fu\\u2003?"},                                 // cp1252 bytes that look like UTF-8
        {"\xc2\xa0\xc3\xbf", "\\'a0\\'ff"},                           // the ends of the Latin-1 range
        {"\xc2\x80\xc2\x9f", "\\u128?\\u159?"},                       // C1 controls are not in cp1252
        {"\xef\xbf\xbf", "\\u-1?"},
        {"\xf4\x8f\xbf\xbf", "\\u-9217?\\u-8193?"},                   // U+10FFFF
        // Bytes of no well-formed sequence stay as they are.
        {"a\xfc" "b", "a\xfc" "b"},
        {"\xc3", "\xc3"},
        {"\xed\xa0\x80", "\xed\xa0\x80"},
        {"\xe2\x82" "x", "\xe2\x82" "x"},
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

}  // namespace
}  // namespace kap
