// Which encoding a file is read in, and what its lines become: the rule, its
// strict UTF-8 edges, UTF-16 decoding, the decision checked against the C
// library's own UTF-8 decoder on random bytes, every form of the UTF-8 check
// against the rule on every sequence class at every block edge and in any
// cuts, and UTF-16 lines decoded from any pieces.
#include "input/text_encoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <random>

#include "host/channel.h"
#include "input/line_reader.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::TempDir;
using test::writeFile;

// The decision for a whole file given in pieces of `piece` bytes.
bool wellFormedUtf8(const std::string& bytes, std::size_t piece) {
    Utf8Check check;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        checkUtf8(check, bytes.data() + at, std::min(piece, bytes.size() - at));
    return isUtf8(check);
}

struct ValidityCase {
    std::string bytes;
    bool utf8;
};

TEST(TextEncoding, StrictUtf8Edges) {
    const ValidityCase cases[] = {
        {"plain ASCII", false},  // no byte of 0x80 or above: ANSI, which reads the same
        {"Gr\xc3\xbc\xc3\x9f" "e", true},
        {"\xc0\x80", false},              // overlong NUL
        {"\xc1\xbf", false},              // overlong
        {"\xe0\x80\x80", false},          // overlong three-byte form
        {"\xe0\xa0\x80", true},           // U+0800, the first three-byte character
        {"\xed\xa0\x80", false},          // a surrogate
        {"\xed\x9f\xbf", true},           // U+D7FF
        {"\xef\xbf\xbf", true},           // U+FFFF
        {"\xf0\x80\x80\x80", false},      // overlong four-byte form
        {"\xf0\x90\x80\x80", true},       // U+10000
        {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
        {"\xf4\x90\x80\x80", false},      // above U+10FFFF
        {"\xf5\x80\x80\x80", false},      // no such lead byte
        {"\xff", false},
        {"ok \xc3", false},               // cut by the end of the file
        {"ok \xe2\x82", false},
        {"\x80", false},                  // a continuation byte on its own
        {"\xc3\xbc\xbc", false},          // one continuation too many
        {"Fu\xdf\x93", true},             // cp1252 "Fuß“" happens to be well-formed
    };
    for (const ValidityCase& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}})
            EXPECT_EQ(wellFormedUtf8(c.bytes, piece), c.utf8) << testing::PrintToString(c.bytes) << " in pieces of "
                                                              << piece;
    }
}

using test::libcSaysUtf8;

TEST(TextEncoding, DecisionAgreesWithTheCLibraryOnRandomBytes) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    std::mt19937 random(12);
    // Mostly well-formed text with a little noise, so both answers come up often.
    const char* const pieces[] = {"a", " ", "\xc3\xbc", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\x9f\xbf",
                                  "\xef\xbb\xbf", "\xc3", "\x80", "\xe0\x9f\x80", "\xf4\x90\x80\x80", "\xff"};
    int utf8 = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            const std::size_t pick = random() % 40;
            if (pick < std::size(pieces))
                bytes += pieces[pick];
            else if (pick < 30)
                bytes += static_cast<char>('a' + pick);
            else
                bytes += static_cast<char>(random() & 0xff);
        }
        const bool expected = libcSaysUtf8(bytes);
        utf8 += expected ? 1 : 0;
        ASSERT_EQ(wellFormedUtf8(bytes, 1 + random() % 4), expected) << testing::PrintToString(bytes);
    }
    std::setlocale(LC_CTYPE, "C");
    EXPECT_GT(utf8, 2000);
    EXPECT_LT(utf8, 18000);
}

// ---- every form of the UTF-8 check ---------------------------------------------

struct RuleAnswer {
    bool wellFormed = true;
    bool sawHighByte = false;
};

// The rule itself over a whole text, a sequence at a time.
RuleAnswer utf8ByRule(std::string_view bytes) {
    RuleAnswer answer;
    while (!bytes.empty()) {
        char32_t c = 0;
        const std::size_t n = test::utf8SequenceByRule(bytes, c);
        if (n == 0) return {false, answer.sawHighByte};
        answer.sawHighByte = answer.sawHighByte || c >= 0x80;
        bytes.remove_prefix(n);
    }
    return answer;
}

// `form`'s answer for `bytes` fed in the pieces that `cuts` gives (each a
// piece's size, 0 for the rest).
Utf8Check checkInPieces(const Utf8CheckForm& form, std::string_view bytes, const std::vector<std::size_t>& cuts) {
    Utf8Check check;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        if (at >= bytes.size()) break;
        const std::size_t piece = cut == 0 ? bytes.size() - at : std::min(cut, bytes.size() - at);
        form.check(check, bytes.data() + at, piece);
        at += piece;
    }
    if (at < bytes.size()) form.check(check, bytes.data() + at, bytes.size() - at);
    return check;
}

void expectRuleAnswer(const Utf8CheckForm& form, std::string_view bytes, const Utf8Check& check, const char* how) {
    const RuleAnswer rule = utf8ByRule(bytes);
    const bool whole = check.wellFormed && check.continuationsLeft == 0;
    ASSERT_EQ(whole, rule.wellFormed) << form.name << " " << how << ": " << testing::PrintToString(std::string(bytes));
    if (rule.wellFormed) {
        ASSERT_EQ(isUtf8(check), rule.sawHighByte) << form.name << " " << how;
    }
}

// The first NUL, LF or CR of `bytes`, a byte at a time.
std::size_t terminatorByRule(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0' || bytes[i] == '\n' || bytes[i] == '\r') return i;
    return bytes.size();
}

// `form`'s check that finds the terminator, from the state `from`, against
// its plain check from the same state and the search a byte at a time: the
// same state after it (every field), and the first terminator. Gives the
// state.
Utf8Check expectFindingAsCheck(const Utf8CheckForm& form, std::string_view bytes, const Utf8Check& from,
                               const char* how) {
    Utf8Check plain = from;
    form.check(plain, bytes.data(), bytes.size());
    Utf8Check found = from;
    const std::size_t terminator = form.checkFinding(found, bytes.data(), bytes.size());
    const std::string shown = testing::PrintToString(std::string(bytes));
    EXPECT_EQ(terminator, terminatorByRule(bytes)) << form.name << " " << how << ": " << shown;
    EXPECT_EQ(found.wellFormed, plain.wellFormed) << form.name << " " << how << ": " << shown;
    EXPECT_EQ(found.sawHighByte, plain.sawHighByte) << form.name << " " << how << ": " << shown;
    EXPECT_EQ(found.continuationsLeft, plain.continuationsLeft) << form.name << " " << how << ": " << shown;
    EXPECT_EQ(found.low, plain.low) << form.name << " " << how << ": " << shown;
    EXPECT_EQ(found.high, plain.high) << form.name << " " << how << ": " << shown;
    return found;
}

TEST(TextEncoding, FormsOfTheUtf8CheckAreThere) {
    const std::vector<Utf8CheckForm> forms = utf8CheckForms();
    ASSERT_FALSE(forms.empty());
    EXPECT_STREQ(forms.front().name, "portable");
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_STREQ(forms.back().name, "avx2");
    }
#endif
}

// Every byte sequence of up to two bytes, and of three and four bytes over
// every kind of byte that matters to a lead (ASCII, the edges of each
// continuation range, leads), at every place around the 16- and 32-byte
// blocks, with text after it and at the very end.
TEST(TextEncoding, EveryFormOnEverySequenceClassAtEveryBlockEdge) {
    const unsigned char kinds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
    std::vector<std::string> sequences;
    for (int a = 0x80; a < 0x100; ++a)
        for (int b = 0; b < 0x100; ++b) sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
    for (int a = 0xC0; a < 0x100; ++a)
        for (unsigned char b : kinds)
            for (unsigned char c : kinds) {
                sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                if (a < 0xE0) continue;
                for (unsigned char d : kinds)
                    sequences.push_back(
                        {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
            }
    for (const Utf8CheckForm& form : utf8CheckForms()) {
        for (std::size_t offset : {0u, 1u, 13u, 15u, 16u, 29u, 30u, 31u, 32u, 33u, 47u}) {
            for (const std::string& sequence : sequences) {
                const std::string before(offset, 'a');
                for (const std::string& bytes : {before + sequence + std::string(64, 'b'), before + sequence}) {
                    Utf8Check check;
                    form.check(check, bytes.data(), bytes.size());
                    expectRuleAnswer(form, bytes, check, "whole");
                    if (sequence.back() == '\0' || offset == 31)
                        expectFindingAsCheck(form, bytes, Utf8Check{}, "finding");
                }
            }
        }
    }
}

// Random text of every sequence class, well-formed and not, in random cuts.
std::string randomUtf8(std::mt19937& random, std::size_t pieces, int faultsPerThousand) {
    auto between = [&](int low, int high) {
        return static_cast<char>(low + static_cast<int>(random() % (high - low + 1)));
    };
    auto cont = [&] { return between(0x80, 0xBF); };
    std::string bytes;
    for (std::size_t p = 0; p < pieces; ++p) {
        if (static_cast<int>(random() % 1000) < faultsPerThousand) {
            switch (random() % 10) {
                case 0: bytes += {between(0xC0, 0xC1), cont()}; break;                    // overlong two-byte form
                case 1: bytes += {'\xE0', between(0x80, 0x9F), cont()}; break;            // overlong three-byte form
                case 2: bytes += {'\xED', between(0xA0, 0xBF), cont()}; break;            // a surrogate
                case 3: bytes += {'\xF0', between(0x80, 0x8F), cont(), cont()}; break;    // overlong four-byte form
                case 4: bytes += {'\xF4', between(0x90, 0xBF), cont(), cont()}; break;    // above U+10FFFF
                case 5: bytes += {between(0xF5, 0xFF), cont(), cont(), cont()}; break;    // no such lead
                case 6: bytes += cont(); break;                                           // a continuation alone
                case 7: bytes += {between(0xE1, 0xEC), cont()}; break;                    // cut short
                case 8: bytes += {between(0xF1, 0xF3), cont(), cont()}; break;            // cut short
                default: bytes += static_cast<char>(random() & 0xFF); break;
            }
            continue;
        }
        switch (random() % 12) {
            case 0: bytes += {between(0xC2, 0xDF), cont()}; break;
            case 1: bytes += {'\xE0', between(0xA0, 0xBF), cont()}; break;
            case 2: bytes += {between(0xE1, 0xEC), cont(), cont()}; break;
            case 3: bytes += {'\xED', between(0x80, 0x9F), cont()}; break;
            case 4: bytes += {between(0xEE, 0xEF), cont(), cont()}; break;
            case 5: bytes += {'\xF0', between(0x90, 0xBF), cont(), cont()}; break;
            case 6: bytes += {between(0xF1, 0xF3), cont(), cont(), cont()}; break;
            case 7: bytes += {'\xF4', between(0x80, 0x8F), cont(), cont()}; break;
            case 8: bytes += std::string(random() % 80, between(0x20, 0x7E)); break;  // a run the vectors skip
            default: bytes += between(0x00, 0x7F); break;
        }
    }
    return bytes;
}

TEST(TextEncoding, EveryFormAgreesWithTheRuleInAnyCuts) {
    std::mt19937 random(21);
    const std::vector<Utf8CheckForm> forms = utf8CheckForms();
    int wellFormed = 0;
    for (int round = 0; round < 6000; ++round) {
        const std::string bytes = randomUtf8(random, random() % 120, round % 3 == 0 ? 0 : round % 3 == 1 ? 3 : 40);
        wellFormed += utf8ByRule(bytes).wellFormed ? 1 : 0;
        std::vector<std::size_t> cuts;
        const std::size_t most = 1 + random() % 70;
        for (std::size_t at = 0; at < bytes.size(); at += cuts.back()) cuts.push_back(1 + random() % most);
        for (const Utf8CheckForm& form : forms) {
            expectRuleAnswer(form, bytes, checkInPieces(form, bytes, {0}), "whole");
            expectRuleAnswer(form, bytes, checkInPieces(form, bytes, cuts), "in pieces");
            // The check that finds the terminator, piece by piece, as the
            // check: each piece from the state the one before left.
            Utf8Check state;
            std::size_t at = 0;
            for (std::size_t cut : cuts) {
                const std::size_t piece = std::min(cut, bytes.size() - at);
                state = expectFindingAsCheck(form, std::string_view(bytes).substr(at, piece), state, "in pieces");
                at += piece;
            }
        }
    }
    EXPECT_GT(wellFormed, 2000);
    EXPECT_LT(wellFormed, 5000);
}

// The check that finds the terminator: each terminator (NUL, LF, CR) at
// every offset of texts up to 300 bytes (past the blocks of every form and
// their ends), behind bytes of 13 or less that are none (tab, VT, FF) or
// not; ASCII or text beyond it; with a byte of no sequence at every offset
// too, before the terminator and after it; each against the plain check
// and the search a byte at a time; and a terminator early with a fault at
// every offset after it.
TEST(TextEncoding, TheCheckFindsEveryTerminatorAtEveryOffsetAndFlagsEveryFault) {
    const std::string fillers[] = {std::string(300, 'a'), std::string(300, '\t'),
                                   [] {
                                       std::string mixed;
                                       while (mixed.size() < 300) mixed += "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\x0b\x0c";
                                       return mixed.substr(0, 300);
                                   }()};
    const std::string faults[] = {"", "\xff", "\xc3", "\xed\xa0\x80", "\x80", "\xc3\xa4"};
    for (const Utf8CheckForm& form : utf8CheckForms()) {
        for (const std::string& filler : fillers) {
            for (std::size_t size : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 65u, 100u, 130u, 300u}) {
                std::string text = filler.substr(0, size);
                expectFindingAsCheck(form, text, Utf8Check{}, "none");
                // A terminator early, then a fault (or a character beyond
                // ASCII) at every offset after it: past blocks of ASCII that
                // are checked once the terminator is found.
                for (std::size_t at : {0u, 5u, 31u, 32u, 33u, 63u}) {
                    if (at >= size) continue;
                    std::string bytes = text;
                    bytes[at] = '\n';
                    for (const std::string& fault : faults)
                        for (std::size_t where = 0; where <= size; ++where) {
                            std::string faulty = bytes;
                            faulty.insert(where, fault);
                            expectFindingAsCheck(form, faulty, Utf8Check{}, "a fault after it");
                        }
                }
                for (std::size_t at = 0; at < size; ++at) {
                    for (char terminator : {'\0', '\n', '\r'}) {
                        std::string bytes = text;
                        bytes[at] = terminator;
                        expectFindingAsCheck(form, bytes, Utf8Check{}, "one");
                        if (at % 7 != 0) continue;
                        for (const std::string& fault : faults) {
                            for (std::size_t where : {std::size_t{0}, at / 2, at, size}) {
                                std::string faulty = bytes;
                                faulty.insert(std::min(where, faulty.size()), fault);
                                expectFindingAsCheck(form, faulty, Utf8Check{}, "with a fault");
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(TextEncoding, WholeTextsWellFormed) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"ends cut \xe2\x82", false},
        {"\xed\xa0\x80", false},
        {"a\xfc" "b", false},
    };
    for (const auto& [text, wellFormed] : cases)
        EXPECT_EQ(isWellFormedUtf8(text), wellFormed) << testing::PrintToString(text);
}

TEST(TextEncoding, ByteOrderMarks) {
    struct Case {
        std::string bytes;
        FileEncoding encoding;
    };
    const Case cases[] = {
        {"\xef\xbb\xbf" "a", FileEncoding::utf8WithMark}, {"\xef\xbb\xbf", FileEncoding::utf8WithMark},
        {"\xff\xfe" "a", FileEncoding::utf16le},        {"\xfe\xff", FileEncoding::utf16be},
        {"\xef\xbb", FileEncoding::ansi},              {"\xff", FileEncoding::ansi},
        {"", FileEncoding::ansi},                      {"\xbb\xef", FileEncoding::ansi},
    };
    for (const Case& c : cases) {
        const ByteOrderMark mark = findByteOrderMark(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(mark.encoding, c.encoding) << testing::PrintToString(c.bytes);
        EXPECT_EQ(mark.length, byteOrderMarkLength(c.encoding)) << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(byteOrderMarkLength(FileEncoding::utf8), 0u);
}

// ---- UTF-16 lines ------------------------------------------------------------

std::string unitBytes(const std::u16string& units, bool bigEndian) {
    std::string bytes;
    for (char16_t unit : units) {
        const char low = static_cast<char>(unit & 0xff);
        const char high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST(TextEncoding, Utf16LineDecoding) {
    struct Case {
        std::u16string units;
        std::string odd;  // a last byte on its own
        bool atEnd;
        std::size_t consumed;  // in units
        bool ended;
        std::string line;
    };
    const std::string fffd = "\xef\xbf\xbd";
    const Case cases[] = {
        {u"", "", false, 0, false, ""},
        {u"", "", true, 0, false, ""},
        {u"ab\ncd", "", false, 3, true, "ab"},
        {std::u16string(u"a\0b", 3), "", false, 2, true, "a"},
        {u"a\r\nb", "", false, 3, true, "a"},
        {u"a\rb", "", false, 2, true, "a"},
        {u"a\r", "", false, 1, false, "a"},   // the next unit may be an LF
        {u"a\r", "", true, 2, true, "a"},
        {u"\u00fc\u20ac\U0001F600", "", true, 4, false, "\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"},
        {u"\u00fc\u20ac\U0001F600", "", false, 4, false, "\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"},
        {u"x\xd83d", "", false, 1, false, "x"},  // the next unit may be its low half
        {u"x\xd83d", "", true, 2, false, "x" + fffd},
        {u"x\xd83dy", "", false, 3, false, "x" + fffd + "y"},
        {u"x\xde00y", "", false, 3, false, "x" + fffd + "y"},
        {u"\xd83d\xd83d\xde00", "", false, 3, false, fffd + "\xf0\x9f\x98\x80"},
        {u"\xd83d\n", "", false, 2, true, fffd},
        {u"ab", "Z", false, 2, false, "ab"},  // the odd byte may be half of a unit
        {u"ab", "Z", true, 3, false, "ab" + fffd},  // counted in units, rounded up
        {u"\ufeffa", "", true, 2, false, "\xef\xbb\xbf" "a"},
    };
    for (bool bigEndian : {false, true}) {
        for (const Case& c : cases) {
            const std::string bytes = unitBytes(c.units, bigEndian) + c.odd;
            std::string line = "held ";
            const Utf16Line got = decodeUtf16Line(bytes.data(), bytes.size(), bigEndian, c.atEnd, &line);
            const std::string what = (bigEndian ? "BE " : "LE ") + testing::PrintToString(bytes);
            EXPECT_EQ(got.consumed, std::min(2 * c.consumed, bytes.size())) << what;
            EXPECT_EQ(got.ended, c.ended) << what;
            EXPECT_EQ(line, "held " + c.line) << what;
            const Utf16Line counted = decodeUtf16Line(bytes.data(), bytes.size(), bigEndian, c.atEnd, nullptr);
            EXPECT_EQ(counted.consumed, got.consumed) << what;
            EXPECT_EQ(counted.ended, got.ended) << what;
        }
    }
}

// The lines of a UTF-16 text by a plain decoder: every unit to a character
// (a valid pair to one, anything else of a surrogate and an odd last byte to
// U+FFFD), then the text split at U+0000, U+000A, U+000D and U+000D U+000A;
// a final line end adds no empty line.
std::vector<std::string> utf16LinesByRule(const std::string& bytes, bool bigEndian) {
    std::vector<char32_t> characters;
    std::vector<char16_t> units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    for (std::size_t k = 0; k < units.size(); ++k) {
        const char16_t u = units[k];
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
            characters.push_back(0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00));
            ++k;
        } else {
            characters.push_back(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
        }
    }
    if (bytes.size() % 2 == 1) characters.push_back(0xFFFD);
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t k = 0; k < characters.size(); ++k) {
        const char32_t c = characters[k];
        if (c == 0 || c == 0x0A || c == 0x0D) {
            if (c == 0x0D && k + 1 < characters.size() && characters[k + 1] == 0x0A) ++k;
            lines.push_back(line);
            line.clear();
            open = false;
            continue;
        }
        appendUtf8(line, c);
        open = true;
    }
    if (open) lines.push_back(line);
    return lines;
}

// The lines as a reader takes them: it hands over what it has, tops the
// unconsumed bytes up with the next piece, and says when no more follow.
std::vector<std::string> utf16LinesInPieces(const std::string& bytes, bool bigEndian, std::mt19937& random,
                                            std::size_t most) {
    std::vector<std::string> lines;
    std::string held;
    std::string line;
    bool open = false;
    std::size_t next = 0;
    while (true) {
        const std::size_t piece = std::min<std::size_t>(random() % (most + 1), bytes.size() - next);
        held.append(bytes, next, piece);
        next += piece;
        const bool atEnd = next == bytes.size();
        while (true) {
            const Utf16Line got = decodeUtf16Line(held.data(), held.size(), bigEndian, atEnd, &line);
            open = open || got.consumed > 0;
            held.erase(0, got.consumed);
            if (!got.ended) break;
            lines.push_back(line);
            line.clear();
            open = false;
        }
        if (atEnd) {
            EXPECT_TRUE(held.empty()) << "at the end every byte is taken";
            if (open) lines.push_back(line);
            return lines;
        }
    }
}

TEST(TextEncoding, Utf16LinesWhateverThePieces) {
    std::mt19937 random(33);
    const char16_t alphabet[] = {u'a', u'b', u' ', 0x00FC, 0x20AC, 0xFEFF, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF, 0xDC00,
                                 0x000D, 0x000A, 0x0000, 0x0D0A, 0x0A0D};
    for (int round = 0; round < 4000; ++round) {
        std::u16string units;
        const std::size_t length = random() % 40;
        for (std::size_t k = 0; k < length; ++k) {
            units += alphabet[random() % std::size(alphabet)];
            if (random() % 6 == 0) units += u"\U0001F600";  // a valid pair
        }
        const bool bigEndian = random() % 2 == 0;
        std::string bytes = unitBytes(units, bigEndian);
        if (random() % 4 == 0) bytes += static_cast<char>(random() & 0xFF);  // an odd last byte
        const std::vector<std::string> expected = utf16LinesByRule(bytes, bigEndian);
        for (std::size_t most : {std::size_t{1}, std::size_t{3}, std::size_t{8}, bytes.size()})
            ASSERT_EQ(utf16LinesInPieces(bytes, bigEndian, random, most), expected)
                << testing::PrintToString(bytes) << (bigEndian ? " BE" : " LE") << " in pieces of up to " << most;
    }
}

struct EncodingFixture : ::testing::Test {
    test::TestHost testHost;
    FileChannels channels;
    LineReader reader;
    TempDir dir;

    void SetUp() override {
        test::setUpTestHost(testHost, {});
        channels = makeFileChannels(testHost.host);
        reader = makeLineReader(channels);
    }

    std::vector<std::string> lines(const std::string& bytes) {
        const std::string path = dir / "f.txt";
        writeFile(path, bytes);
        std::vector<std::string> result;
        const std::int32_t count = countLines(reader, path).value_or(-1);
        for (std::int32_t i = 1; i <= count; ++i) result.push_back(readLine(reader, path, i));
        return result;
    }
};

std::string utf16(const std::u16string& units, bool littleEndian) {
    std::string bytes = littleEndian ? "\xff\xfe" : "\xfe\xff";
    for (char16_t unit : units) {
        const char low = static_cast<char>(unit & 0xff);
        const char high = static_cast<char>(unit >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

TEST_F(EncodingFixture, Utf16Decoding) {
    struct Case {
        std::u16string units;
        std::string odd;  // a last byte on its own
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {u"", "", {}},  // only the mark
        {u"a\r\nb\rc\nd", "", {"a", "b", "c", "d"}},
        {std::u16string(u"a\0b", 3), "", {"a", "b"}},  // U+0000 ends a line
        {u"\u00fc\u20ac\U0001F600", "", {"\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"}},
        {u"x\xd800y", "", {"x\xef\xbf\xbdy"}},       // a lone high surrogate
        {u"x\xdc00y", "", {"x\xef\xbf\xbdy"}},       // a lone low surrogate
        {u"\xd800\xd800\xdc00", "", {"\xef\xbf\xbd\xf0\x90\x80\x80"}},
        {u"x\xd800", "", {"x\xef\xbf\xbd"}},         // a high surrogate at the very end
        {u"x\xd800\n", "", {"x\xef\xbf\xbd"}},
        {u"ab", "Z", {"ab\xef\xbf\xbd"}},            // an odd last byte
        {u"ab\n", "Z", {"ab", "\xef\xbf\xbd"}},
        {u"\r", "", {""}},
        {u"a\r", "", {"a"}},
        {u"\ufeffa", "", {"\xef\xbb\xbf" "a"}},      // a second mark is a character
    };
    for (bool littleEndian : {true, false}) {
        for (const Case& c : cases) {
            EXPECT_EQ(lines(utf16(c.units, littleEndian) + c.odd), c.lines)
                << (littleEndian ? "LE " : "BE ") << c.units.size() << " units";
            EXPECT_EQ(encodingOf(reader, dir / "f.txt"),
                      littleEndian ? FileEncoding::utf16le : FileEncoding::utf16be);
        }
    }
    // A CR LF split across the reader's buffer is one terminator.
    const std::size_t half = lineReadSize / 2;
    std::u16string units(half - 1, u'x');
    units += u"\r\ny";
    EXPECT_EQ(lines(utf16(units, true)), (std::vector<std::string>{std::string(half - 1, 'x'), "y"}));
    // So is a surrogate pair.
    std::u16string pair(half - 2, u'x');
    pair += u"\U0001F600";
    EXPECT_EQ(lines(utf16(pair, true)), (std::vector<std::string>{std::string(half - 2, 'x') + "\xf0\x9f\x98\x80"}));
}

TEST_F(EncodingFixture, TheMarkIsNotPartOfTheFirstLine) {
    EXPECT_EQ(lines("\xef\xbb\xbf\\output\nout.rtf\n"), (std::vector<std::string>{"\\output", "out.rtf"}));
    EXPECT_EQ(encodingOf(reader, dir / "f.txt"), FileEncoding::utf8WithMark);
    EXPECT_EQ(lines("\xef\xbb\xbf"), std::vector<std::string>{});
    EXPECT_EQ(lines("\xef\xbb\xbf\n"), std::vector<std::string>{""});
    // With a mark, bytes that are no UTF-8 stay in the line as they are.
    EXPECT_EQ(lines("\xef\xbb\xbf" "a\xfc" "b"), std::vector<std::string>{"a\xfc" "b"});
    EXPECT_EQ(encodingOf(reader, dir / "f.txt"), FileEncoding::utf8WithMark);
    // A mark cut short is ANSI text.
    EXPECT_EQ(lines("\xef\xbb"), std::vector<std::string>{"\xef\xbb"});
    EXPECT_EQ(encodingOf(reader, dir / "f.txt"), FileEncoding::ansi);
}

// A file read without being counted first (or changed since) is still read
// in the encoding its whole content decides.
TEST_F(EncodingFixture, EncodingOfAFileThatWasNeverCounted) {
    const std::string path = dir / "never.txt";
    writeFile(path, utf16(u"first\nsecond", true));
    LinePiece piece;
    ASSERT_TRUE(beginLine(reader, path, 2, 0, piece));
    EXPECT_EQ(piece.text, "second");
    EXPECT_EQ(piece.encoding, TextEncoding::unicode);
    writeFile(path, "plain\n\xfc\n");
    ASSERT_TRUE(beginLine(reader, path, 2, 0, piece));
    EXPECT_EQ(piece.text, "\xfc");
    EXPECT_EQ(piece.encoding, TextEncoding::ansi);
}

// A well-formed sequence whose bytes straddle the reader's block (or the
// least the first look at a file takes).
TEST_F(EncodingFixture, SequenceAcrossTheBlockEdge) {
    for (std::size_t before : {std::size_t{65535}, std::size_t{65534}, std::size_t{65533}, lineReadSize - 1,
                               lineReadSize - 2, lineReadSize - 3}) {
        const std::string text = std::string(before, 'x') + "\xf0\x9f\x98\x80" + "y";
        EXPECT_EQ(lines(text), std::vector<std::string>{text}) << before;
        EXPECT_EQ(encodingOf(reader, dir / "f.txt"), FileEncoding::utf8) << before;
        EXPECT_EQ(lines(std::string(before, 'x') + "\xf0\x9f\x98"), std::vector<std::string>{std::string(before, 'x') + "\xf0\x9f\x98"});
        EXPECT_EQ(encodingOf(reader, dir / "f.txt"), FileEncoding::ansi) << before;
    }
}

}  // namespace
}  // namespace kap
