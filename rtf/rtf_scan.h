// What a reader makes of the backslashes and braces of one line of RTF text:
// the control words and symbols it does not know (and so drops without a
// trace), the \'hh escapes it cannot read, and how many groups the line opens
// or closes. A line comes in pieces, cut anywhere (inside a word, between a
// backslash and what follows, inside \'hh or a UTF-8 sequence), and is never
// held whole: the scan keeps only the token it is in and a bounded list of
// problems, however long the line.
//
// How the line is read:
//   - a control word is a backslash and ASCII letters, then an optional
//     parameter (an optional "-" and digits), then an optional single blank
//     that belongs to the word. A word not in RTF's table is a problem,
//     written as its backslash and letters ("\Users"); a word that starts
//     with a capital letter is in the table only as \ApplyBrkRules;
//   - a backslash before anything else is a control symbol, a problem unless
//     RTF defines it ("\%"; "\ü" with the whole character);
//   - \' takes two hexadecimal digits, either case. Fewer are a problem,
//     written as \', the digits and the character that stopped them unless
//     that is a blank, a control character or one of \ { } ("\'4g"; "\'4"
//     when the line ends). That character is then read as what it is;
//   - \binN is followed by N bytes of data, read as nothing;
//   - braces count the line's groups; escaped braces (\{ \}) do not.
//
// Groups a reader skips are silent, all they hold until they close: a group
// after \* (an ignorable destination: a reader that knows the word reads it
// as data, one that does not drops it) and a group whose first word is a
// destination that holds no text for the page: the header's tables (fonts,
// colours, styles, lists, revisions), the information group, picture and
// object data, field instructions, bookmark names, document variables and
// the like. Text-bearing destinations (\footnote, \fldrslt, headers) are read
// as the rest of the line.
//
// Columns are 1-based and count characters up to the problem's backslash: in
// a Unicode line (UTF-8) bytes 0x80 to 0xBF do not count, in an ANSI line
// every byte does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kap {

enum class RtfProblemKind : std::uint8_t { unknownWord, unknownSymbol, badHexEscape };

struct RtfProblem {
    RtfProblemKind kind = RtfProblemKind::unknownWord;
    std::int64_t column = 0;
    std::string text;  // as written: "\\Users", "\\%", "\\'4g"
    // The column just past the word, its parameter and the blank that
    // belongs to it, the symbol, or the escape's digits (in a Unicode line
    // with a character beyond ASCII that stops them, past that character).
    std::int64_t endColumn = 0;
    bool operator==(const RtfProblem&) const = default;
};

inline constexpr std::size_t maxRtfProblems = 20;
// A problem's text keeps this many bytes of what was written; a longer word
// is cut there and "..." follows. Two words that agree in their first bytes
// are one problem.
inline constexpr std::size_t maxRtfProblemText = 40;

// Where the scan is inside the line.
enum class RtfScanStep : std::uint8_t {
    text,       // plain text
    backslash,  // right after a backslash
    letters,    // a control word's letters
    sign,       // a "-" after the letters: a parameter if a digit follows
    digits,     // the parameter's digits
    hex,        // after \' , taking its digits
    tail,       // the continuation bytes of a problem's last character
    binary,     // the data after \binN
};

struct RtfLineScan {
    // What the line has shown so far.
    std::int64_t depth = 0;     // net group depth: { +1, } -1
    std::int64_t minDepth = 0;  // the lowest depth reached (<= 0): the groups of earlier lines the line closes
    std::vector<RtfProblem> problems;  // in the order of the text, one per distinct text, at most maxRtfProblems
    std::int64_t problemsLeftOut = 0;  // further distinct problems beyond those
    // Beside each of `problems`, a key of its token, which a later token is
    // compared by first.
    std::array<std::uint64_t, maxRtfProblems> problemKeys{};
    bool endsInBackslash = false;      // set by endRtfLine: the line ends in a single backslash

    // The reading in progress.
    bool unicode = false;
    RtfScanStep step = RtfScanStep::text;
    std::int64_t characters = 0;  // characters read so far
    // The token being read: the column of its backslash, what is written of
    // it (at most maxRtfProblemText bytes; `tokenCut` when there is more).
    std::int64_t tokenColumn = 0;
    std::array<char, maxRtfProblemText> token{};
    std::size_t tokenSize = 0;
    bool tokenCut = false;
    RtfProblemKind tailKind = RtfProblemKind::unknownSymbol;  // the problem that `tail` completes
    std::uint8_t hexDigits = 0;
    bool negative = false;
    bool hasParameter = false;
    std::int64_t parameter = 0;   // at most a trillion: more data than any line holds
    std::int64_t binaryLeft = 0;  // bytes of \bin data still to come
    bool groupStart = false;      // nothing yet after the last "{"
    bool skipping = false;        // inside a group a reader skips ...
    std::int64_t skipDepth = 0;   // ... which ends when the depth falls below this
    // Fingerprints of the distinct problems left out of `problems`, so each
    // is counted once; a fixed table, made on the first one. Once it holds
    // 2048, every further problem counts as new.
    std::vector<std::uint64_t> leftOutSeen;
    std::size_t leftOutSeenCount = 0;
};

// unicode: the line is UTF-8 (columns count characters), else ANSI (a byte is
// a character). Keeps the storage of an earlier line's scan.
void startRtfLine(RtfLineScan& scan, bool unicode);
void scanRtfPiece(RtfLineScan& scan, std::string_view piece);
// The line ends: a word, a parameter or a \' that the end cuts off is judged
// now.
void endRtfLine(RtfLineScan& scan);

// A whole line at once: start, one piece, end.
void scanRtfLine(RtfLineScan& scan, std::string_view line, bool unicode);

}  // namespace kap
