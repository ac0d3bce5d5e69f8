/*
 * Pins down how a line of text becomes a change of format, and that the keyword table is
 * consistent with itself. The style tests feed command lines through lookup and application into a
 * `FormatState`, then compare the prefix line rendered from it, so one string shows all seven
 * settings at once. The table tests go at the same lookup from both ends: a written-out list of
 * texts must all be found, and every table entry must lead back to itself. No state is shared
 * between tests, so they can run in any order.
 */
#include "convert/keywords.h"

#include <gtest/gtest.h>

#include "support/test_host.h"

namespace kap {
namespace {

using test::prefixLineOf;

// When `line` is one of the 32 style keywords, makes its change and answers
// true; otherwise leaves `format` alone: what the walk does with a line.
bool applyStyleCommand(FormatState& format, std::string_view line) {
    const Keyword* keyword = findKeyword(line);
    // The null test has to come first, since the action is read through the pointer. A keyword
    // that exists but is no style, such as "\tab", is refused here too.
    if (keyword == nullptr || keyword->action != KeywordAction::style) return false;
    applyStyle(format, keyword->style);
    return true;
}

// Starts from a fresh state on each call, so the rows of a table can't affect one another. A
// refused line fails the test but doesn't stop the lines after it, so the prefix is still
// compared.
std::string afterCommands(const std::vector<std::string>& lines) {
    FormatState state;
    for (const std::string& line : lines) EXPECT_TRUE(applyStyleCommand(state, line)) << line;
    return prefixLineOf(state);
}

// The two differ in size alone: 20 at the start, 14 for the diagram preset.
TEST(FormatState, StartValuesGiveThePlainPrefix) {
    EXPECT_EQ(prefixLineOf(FormatState{}), "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql");
    EXPECT_EQ(prefixLineOf(diagramPreset), "\\ulnone\\i0\\b0\\f1\\fs14\\cf1\\ql");
}

TEST(FormatState, EveryStyleCommand) {
    // A command that sets a start value would look the same as one that did nothing, so it follows
    // a command that moved the field away: "\font4" then "\font1", "\right" then "\left". Sizes
    // count from 20 unless a preset came before: "\note" sets 14, and two "\size++" make 18.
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
    // The failure message names the first command, so a row needs at least one.
    for (const auto& [commands, prefix] : cases) EXPECT_EQ(afterCommands(commands), prefix) << commands[0];
}

TEST(FormatState, SizeStepsAreUnboundedSixtyFourBitArithmetic) {
    FormatState state;
    for (int i = 0; i < 11; ++i) applyStyleCommand(state, "\\size--");
    // Eleven steps of two from 20: 20 - 22 = -2, not held at zero.
    EXPECT_EQ(state.fontSize, -2);
    EXPECT_EQ(prefixLineOf(state), "\\ulnone\\i0\\b0\\f1\\fs-2\\cf1\\ql");
    applyStyleCommand(state, "\\size++");
    EXPECT_EQ(state.fontSize, 0);
    applyStyleCommand(state, "\\size-");
    EXPECT_EQ(state.fontSize, -1);
    state.fontSize = 99;
    stepFontSize(state, +1);
    EXPECT_EQ(state.fontSize, 100);
    // The largest unsigned 32-bit value; two more gives 4294967297, which a 32-bit field would
    // wrap to 1.
    state.fontSize = 4294967295;
    stepFontSize(state, +2);
    EXPECT_EQ(state.fontSize, 4294967297);
    EXPECT_EQ(prefixLineOf(state), "\\ulnone\\i0\\b0\\f1\\fs4294967297\\cf1\\ql");
}

TEST(FormatState, KeywordsMatchOnlyExactly) {
    // The last two are keywords found in the table and turned down for their action; the others
    // fail the lookup itself.
    for (const std::string line : {"\\H1", "\\h1 ", " \\h1", "\\size+1", "\\Bold", "h1", "\\h5", "", "\\size+++",
                                   "\\tab", "\\include"}) {
        FormatState state;
        EXPECT_FALSE(applyStyleCommand(state, line)) << line;
        // A refusal must also leave every field at its start value.
        EXPECT_EQ(state, FormatState{}) << line;
    }
}

}  // namespace
}  // namespace kap

namespace kap {
namespace {

// The table holds every keyword once, and each is found by its own text only.
TEST(Keywords, FortyThreeKeywordsEachFoundByItsOwnText) {
    // Written out by hand rather than taken from the table, so an entry lost or misspelt there
    // shows up. A new keyword has to be added here, and the counts below adjusted.
    const char* const all[] = {
        "\\local", "\\output", "\\h1", "\\h2", "\\h3", "\\h4", "\\standard", "\\subscript", "\\quote",
        "\\note", "\\tab", "\\line", "\\include", "\\diagram", "\\font1", "\\font2", "\\font3", "\\font4",
        "\\bold", "\\italic", "\\underline", "\\nobold", "\\noitalic", "\\nounderline", "\\left", "\\right",
        "\\center", "\\distributed", "\\justified", "\\color1", "\\color2", "\\color3", "\\color4",
        "\\color5", "\\size+", "\\size++", "\\size-", "\\size--", "\\minipic", "\\midpic", "\\bigpic",
        "\\page", "\\par"};
    int styles = 0;
    int arguments = 0;
    for (const char* text : all) {
        const Keyword* keyword = findKeyword(text);
        // Stops the test here, because the next lines read through the pointer.
        ASSERT_NE(keyword, nullptr) << text;
        EXPECT_EQ(keyword->text, text);
        if (keyword->action == KeywordAction::style) ++styles;
        if (takesArgument(keyword->action)) ++arguments;
        // One byte more or less is no keyword.
        EXPECT_EQ(findKeyword(std::string(text) + " "), nullptr) << text;
        // Cutting the last byte can leave another keyword: "\size++" becomes "\size+". So a match
        // is allowed, provided it is the entry for the shorter text and not the one cut from.
        const std::string shorter = std::string(text).substr(0, std::string(text).size() - 1);
        if (const Keyword* other = findKeyword(shorter)) {
            EXPECT_EQ(other->text, shorter) << text;
        }
    }
    // The other eleven of the 43 have actions of their own.
    EXPECT_EQ(styles, 32);
    EXPECT_EQ(arguments, 7);
    EXPECT_EQ(findKeyword(""), nullptr);
    EXPECT_EQ(findKeyword("\\"), nullptr);
}

// The kind an editor colours a keyword by follows from what it does: the
// commands whose next line is a path are the file commands, the style
// changes that set the whole format the presets, and so on.
TEST(Keywords, EachKindFollowsFromWhatTheKeywordDoes) {
    ASSERT_EQ(allKeywords().size(), 43u);
    for (const Keyword& keyword : allKeywords()) {
        // The switch has no default, so an action without a case would be held to this kind.
        KeywordKind expected = KeywordKind::breaking;
        switch (keyword.action) {
            case KeywordAction::style:
                // Style is the one action that splits into two kinds, told apart by the field it
                // changes.
                expected = keyword.style.field == StyleField::preset ? KeywordKind::preset : KeywordKind::attribute;
                break;
            case KeywordAction::local: expected = KeywordKind::local; break;
            case KeywordAction::output: expected = KeywordKind::output; break;
            case KeywordAction::include:
            case KeywordAction::diagram:
            case KeywordAction::picture: expected = KeywordKind::file; break;
            case KeywordAction::tab:
            case KeywordAction::lineBreak:
            case KeywordAction::pageBreak:
            case KeywordAction::paragraphEnd: expected = KeywordKind::breaking; break;
        }
        EXPECT_EQ(keyword.kind, expected) << keyword.text;
        // Compares addresses, not texts: the lookup must return this very entry. Two entries with
        // the same text would fail, as one lookup can't return both.
        EXPECT_EQ(findKeyword(keyword.text), &keyword) << keyword.text;
        // A meaning has to fit on one line; an empty one passes.
        EXPECT_EQ(keyword.meaning.find('\n'), std::string_view::npos) << keyword.text;
    }
}

}  // namespace
}  // namespace kap
