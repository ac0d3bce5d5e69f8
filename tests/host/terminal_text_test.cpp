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
        {"\xc2", "\xc2"},
        {"\xc2" "A", "\xc2" "A"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(terminalText(c.text), c.shown) << c.shown;
}

// Whatever the bytes, what is shown holds no control character at all, and
// text without one is shown as it is.
TEST(TerminalText, NothingRawReachesTheTerminal) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 40, '\0');
        for (char& c : text) c = static_cast<char>(random());
        const std::string shown = terminalText(text);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto byte = static_cast<unsigned char>(shown[i]);
            ASSERT_FALSE(byte < 0x20 || byte == 0x7f) << "round " << round << ", byte " << i;
            // C1 in UTF-8 would be the bytes C2 80 to C2 9F.
            if (byte == 0xc2 && i + 1 < shown.size()) {
                const auto next = static_cast<unsigned char>(shown[i + 1]);
                ASSERT_FALSE(next >= 0x80 && next < 0xa0) << "round " << round;
            }
        }
        bool plain = true;
        for (const char c : text) plain = plain && static_cast<unsigned char>(c) >= 0x20 &&
                                          static_cast<unsigned char>(c) < 0x7f;
        if (plain) {
            EXPECT_EQ(shown, text);
        }
    }
}

}  // namespace
}  // namespace kap
