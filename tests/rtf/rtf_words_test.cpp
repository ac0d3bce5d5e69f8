// RTF's table of control words: ordered for its search, finding every word
// it holds, and holding the words that text lines and KAP's own documents use.
#include "rtf/rtf_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kap {
namespace {

// Holds the word table and its lookup against each other. The first test walks the table, proving
// its order and that the lookup returns each entry's kind; since that would also accept a wrong
// kind stored in the table, the second pins kinds from a list written by hand. The tests after it
// cover names that must miss, with a reference search that relies on the order proven first. The
// control symbols, which are single characters and not table entries, are checked over all byte
// values.
TEST(RtfWords, EveryWordIsFoundWithItsKind) {
    const auto words = rtfWords();
    EXPECT_GT(words.size(), 1800u);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(words[i - 1].name, words[i].name) << "sorted by bytes, each once";
        }
        // Only an upper bound: a limit larger than the longest word would pass here too. Later
        // tests build names just beyond it.
        EXPECT_LE(words[i].name.size(), longestRtfWord);
        EXPECT_EQ(findRtfWord(words[i].name), words[i].kind) << words[i].name;
    }
}

TEST(RtfWords, CommonWordsByKind) {
    using enum RtfWordKind;
    // Several words begin with others, as "ul", "uld", "ulnone" and "ulw" do, so a lookup that
    // settled for a prefix would return a wrong kind here.
    const std::pair<const char*, RtfWordKind> common[] = {
        {"par", symbol},        {"pard", flag},          {"line", symbol},      {"tab", symbol},
        {"page", symbol},       {"b", toggle},           {"i", toggle},         {"ul", toggle},
        {"ulnone", flag},       {"ulw", flag},           {"uld", flag},         {"strike", toggle},
        {"f", value},           {"fs", value},           {"cf", value},         {"cb", value},
        {"highlight", value},   {"ql", flag},            {"qr", flag},          {"qc", flag},
        {"qj", flag},           {"qd", flag},            {"fi", value},         {"li", value},
        {"ri", value},          {"sb", value},           {"sa", value},         {"sl", value},
        {"u", value},           {"uc", value},           {"upr", destination},  {"ud", destination},
        {"ldblquote", symbol},  {"rdblquote", symbol},   {"lquote", symbol},    {"rquote", symbol},
        {"bullet", symbol},     {"emdash", symbol},      {"endash", symbol},    {"emspace", symbol},
        {"enspace", symbol},    {"qmspace", symbol},     {"plain", flag},       {"sub", flag},
        {"super", flag},        {"nosupersub", flag},    {"caps", toggle},      {"scaps", toggle},
        {"outl", toggle},       {"shad", toggle},        {"v", toggle},         {"lang", value},
        {"rtf", destination},   {"ansi", flag},          {"ansicpg", value},    {"deff", value},
        {"deflang", value},     {"fonttbl", destination}, {"colortbl", destination}, {"red", value},
        {"green", value},       {"blue", value},         {"pict", destination}, {"pngblip", flag},
        {"jpegblip", flag},     {"picwgoal", value},     {"pichgoal", value},   {"stylesheet", destination},
        {"info", destination},  {"field", destination},  {"fldinst", destination}, {"fldrslt", destination},
        {"sect", symbol},       {"sectd", flag},         {"row", symbol},       {"cell", symbol},
        {"trowd", flag},        {"cellx", value},        {"intbl", flag},       {"bin", value},
        // The words of KAP's own header.
        {"fmodern", flag},      {"fswiss", flag},        {"froman", flag},      {"fscript", flag},
        {"fcharset", value},    {"fprq", value},         {"paperw", value},     {"paperh", value},
        {"deftab", value},      {"margl", value},        {"margr", value},      {"margt", value},
        {"margb", value},
        // Camel case inside a word, and the one word with a capital first letter.
        {"clFitText", flag},    {"trwWidthA", value},    {"mlimLoc", destination}, {"ApplyBrkRules", flag},
    };
    // An empty optional equals no kind, so a missing word fails as well as one of the wrong kind.
    for (const auto& [name, kind] : common) EXPECT_EQ(findRtfWord(name), kind) << name;
}

TEST(RtfWords, WhatIsNoWord) {
    const std::string longest(longestRtfWord + 1, 'a');
    // Near misses of real words: "pa" and "parx" lie one letter either side of "par", and "Par"
    // and "applybrkrules" differ from words only in case.
    for (const char* name : {"", "Users", "anna", "new", "report", "B", "Par", "outline", "pa", "parx", "h",
                             "bold", "italic", "underline", "tabs", "zzzz", "A", "ApplyBrkRule", "applybrkrules"})
        EXPECT_EQ(findRtfWord(name), std::nullopt) << name;
    EXPECT_EQ(findRtfWord(longest), std::nullopt);
    EXPECT_EQ(findRtfWord("par\\"), std::nullopt);
    // The explicit length keeps the zero byte in the name; built from the bare literal, the view
    // would end before it and find "par".
    EXPECT_EQ(findRtfWord(std::string_view("par\0", 4)), std::nullopt);
}

// The search agrees with a plain look through the table for names near
// its words: each word with a letter changed, one added or taken away at
// either end, its first two letters swapped or in the other case, and
// random runs of letters of every length.
TEST(RtfWords, NamesNearWordsAreFoundExactlyWhenTheyAreWords) {
    const auto words = rtfWords();
    auto inTable = [&](std::string_view name) -> std::optional<RtfWordKind> {
        // Gives the first entry not less than the name, so the end must be ruled out before the
        // entry is read and compared.
        const auto at = std::lower_bound(words.begin(), words.end(), name,
                                         [](const RtfWord& word, std::string_view n) { return word.name < n; });
        if (at != words.end() && at->name == name) return at->kind;
        return std::nullopt;
    };
    // Flips the case bit of an ASCII letter: 'p' (0x70) becomes 'P' (0x50). It is meant for
    // letters only.
    auto otherCase = [](char c) { return static_cast<char>(c ^ 0x20); };
    std::vector<std::string> names;
    // The fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 random(31);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (const RtfWord& word : words) {
        const std::string name(word.name);
        std::string changed = name;
        // The letter drawn may be the one already there, or make another word, so the expected
        // result comes from the table and is not assumed to be a miss.
        changed[random() % changed.size()] = letters[random() % letters.size()];
        names.push_back(changed);
        names.push_back(name + letters[random() % letters.size()]);
        names.push_back(letters[random() % letters.size()] + name);
        // A word of one letter, such as "b", leaves an empty name here and in the next step.
        names.push_back(name.substr(1));
        names.push_back(name.substr(0, name.size() - 1));
        std::string cased = name;
        cased[0] = otherCase(cased[0]);
        names.push_back(cased);
        if (name.size() > 1) {
            std::string swapped = name;
            std::swap(swapped[0], swapped[1]);
            names.push_back(swapped);
            // The first letter is already flipped, so "par" gives "Par" above and "PAr" here.
            cased[1] = otherCase(cased[1]);
            names.push_back(cased);
        }
    }
    for (int n = 0; n < 20000; ++n) {
        // Lengths run from 1 to two past the longest word.
        std::string name(1 + random() % (longestRtfWord + 2), 'a');
        // One letter in four is drawn from both cases, the rest from the 26 lower-case ones, so
        // about one in eight is a capital.
        for (char& c : name) c = letters[random() % (random() % 4 == 0 ? letters.size() : 26)];
        names.push_back(name);
    }
    // Counts the names that are words; without hits, a lookup that never found anything would
    // pass.
    int found = 0;
    for (const std::string& name : names) {
        EXPECT_EQ(findRtfWord(name), inTable(name)) << name;
        found += inTable(name).has_value();
    }
    // Some of them were words.
    EXPECT_GT(found, 500);
}

TEST(RtfWords, ControlSymbols) {
    const std::string defined = "\\{}~-_:|*'\r\n";
    // The counter is an int because a char could not reach 256. From 128 on, the cast gives
    // negative values where char is signed. Zero is expected to be no symbol, as the string's
    // search does not count its terminator.
    for (int c = 0; c < 256; ++c) {
        const char symbol = static_cast<char>(c);
        EXPECT_EQ(isRtfSymbol(symbol), defined.find(symbol) != std::string::npos) << c;
    }
}

}  // namespace
}  // namespace kap
