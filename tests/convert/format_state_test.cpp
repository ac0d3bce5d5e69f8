/*
 * Checks how style command lines change a FormatState and which RTF prefix that state then gives.
 * Commands run in order on a state that begins at its start values, and the table cases compare
 * the whole prefix, so a command that also disturbs an unrelated field fails too. The later tests
 * cover the size arithmetic, which works on a number held as text, and lines that must be refused.
 */
#include "convert/format_state.h"

#include <gtest/gtest.h>

#include "rtf/rtf_writer.h"

namespace kap {
namespace {

// A refused line is reported with its text, but the remaining lines still run, because EXPECT_TRUE
// does not stop the test.
std::string afterCommands(const std::vector<std::string>& lines) {
    FormatState state;
    for (const std::string& line : lines) EXPECT_TRUE(applyStyleCommand(state, line)) << line;
    return formatPrefix(state);
}

TEST(FormatState, StartValuesGiveThePlainPrefix) {
    EXPECT_EQ(formatPrefix(FormatState{}), "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql");
    EXPECT_EQ(formatPrefix(diagramPreset()), "\\ulnone\\i0\\b0\\f1\\fs14\\cf1\\ql");
}

TEST(FormatState, EveryStyleCommand) {
    // Each prefix lists underline, italic, bold, font, size, colour and alignment in that order.
    // Commands that return to a start value, such as "\\font1" or "\\left", follow one that moved
    // away from it, since alone they would leave the prefix unchanged.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"\\h1"}, "\\ulnone\\i0\\b1\\f1\\fs28\\cf1\\ql"},
        {{"\\h2"}, "\\ulnone\\i0\\b1\\f1\\fs24\\cf1\\ql"},
        {{"\\h3"}, "\\ulnone\\i0\\b1\\f1\\fs20\\cf1\\ql"},
        {{"\\h4"}, "\\ulnone\\i0\\b1\\f1\\fs16\\cf1\\ql"},
        {{"\\standard"}, "\\ulnone\\i0\\b0\\f1\\fs16\\cf1\\ql"},
        {{"\\subscript"}, "\\ulnone\\i1\\b0\\f1\\fs14\\cf1\\ql"},
        {{"\\quote"}, "\\ulnone\\i0\\b0\\f4\\fs16\\cf1\\ql"},
        {{"\\note"}, "\\ulnone\\i0\\b0\\f1\\fs14\\cf3\\qr"},
        {{"\\font2"}, "\\ulnone\\i0\\b0\\f2\\fs20\\cf1\\ql"},
        {{"\\font3"}, "\\ulnone\\i0\\b0\\f3\\fs20\\cf1\\ql"},
        {{"\\font4", "\\font1"}, "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql"},
        {{"\\bold"}, "\\ulnone\\i0\\b1\\f1\\fs20\\cf1\\ql"},
        {{"\\italic"}, "\\ulnone\\i1\\b0\\f1\\fs20\\cf1\\ql"},
        {{"\\underline"}, "\\ul\\i0\\b0\\f1\\fs20\\cf1\\ql"},
        {{"\\bold", "\\italic", "\\underline", "\\nobold", "\\noitalic", "\\nounderline"},
         "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql"},
        {{"\\right"}, "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\qr"},
        {{"\\center"}, "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\qc"},
        {{"\\distributed"}, "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\qd"},
        {{"\\justified"}, "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\qj"},
        {{"\\right", "\\left"}, "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql"},
        {{"\\color2"}, "\\ulnone\\i0\\b0\\f1\\fs20\\cf2\\ql"},
        {{"\\color3"}, "\\ulnone\\i0\\b0\\f1\\fs20\\cf3\\ql"},
        {{"\\color4"}, "\\ulnone\\i0\\b0\\f1\\fs20\\cf4\\ql"},
        {{"\\color5", "\\color1"}, "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql"},
        {{"\\size+"}, "\\ulnone\\i0\\b0\\f1\\fs21\\cf1\\ql"},
        {{"\\size++"}, "\\ulnone\\i0\\b0\\f1\\fs22\\cf1\\ql"},
        {{"\\size-"}, "\\ulnone\\i0\\b0\\f1\\fs19\\cf1\\ql"},
        {{"\\size--"}, "\\ulnone\\i0\\b0\\f1\\fs18\\cf1\\ql"},
        // A preset overrides everything before it; a single command after it changes one field.
        {{"\\underline", "\\standard"}, "\\ulnone\\i0\\b0\\f1\\fs16\\cf1\\ql"},
        {{"\\color2", "\\h2"}, "\\ulnone\\i0\\b1\\f1\\fs24\\cf1\\ql"},
        {{"\\h1", "\\italic"}, "\\ulnone\\i1\\b1\\f1\\fs28\\cf1\\ql"},
        {{"\\h1", "\\size-"}, "\\ulnone\\i0\\b1\\f1\\fs27\\cf1\\ql"},
        {{"\\note", "\\size++", "\\size++"}, "\\ulnone\\i0\\b0\\f1\\fs18\\cf3\\qr"},
    };
    // The failure text reads commands[0], so every case needs at least one command.
    for (const auto& [commands, prefix] : cases) EXPECT_EQ(afterCommands(commands), prefix) << commands[0];
}

TEST(FormatState, SizeStepsAreUnboundedSixtyFourBitArithmetic) {
    FormatState state;
    // Eleven steps of 2 from the start size 20 give -2, so the size passes zero without being
    // clamped.
    for (int i = 0; i < 11; ++i) applyStyleCommand(state, "\\size--");
    EXPECT_EQ(state.fontSize, "-2");
    applyStyleCommand(state, "\\size++");
    EXPECT_EQ(state.fontSize, "0");
    applyStyleCommand(state, "\\size-");
    EXPECT_EQ(state.fontSize, "-1");
    state.fontSize = "99";
    stepFontSize(state, +1);
    EXPECT_EQ(state.fontSize, "100");
    // This is the largest unsigned 32-bit value; adding 2 in 32 bits would wrap to 1.
    state.fontSize = "4294967295";
    stepFontSize(state, +2);
    EXPECT_EQ(state.fontSize, "4294967297");
}

TEST(FormatState, KeywordsMatchOnlyExactly) {
    for (const std::string line : {"\\H1", "\\h1 ", " \\h1", "\\size+1", "\\Bold", "h1", "\\h5", "", "\\size+++",
                                   "\\tab", "\\include"}) {
        // A fresh state for each line keeps a wrongly accepted one from affecting the next check.
        FormatState state;
        EXPECT_FALSE(applyStyleCommand(state, line)) << line;
        // Returning false is not enough: a refused line must also leave the prefix as it was.
        EXPECT_EQ(formatPrefix(state), formatPrefix(FormatState{})) << line;
    }
}

}  // namespace
}  // namespace kap
