#include "rtf/rtf_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <optional>

#include "rtf/rtf_words.h"

namespace kap {
namespace {

// Destinations whose group holds no text for the page: a reader takes what
// they hold as names, numbers, data or instructions, so a word it does not
// know there costs nothing. Sorted by bytes.
constexpr std::string_view textlessDestinations[] = {
    "bkmkend",   "bkmkstart",   "blipuid", "colorschememapping", "colortbl",      "datafield",
    "datastore", "docvar",      "falt",    "filetbl",            "fldinst",       "fonttbl",
    "generator", "info",        "latentstyles", "listoverridetable", "listtable", "objclass",
    "objdata",   "objname",     "panose",  "password",           "passwordhash",  "pgptbl",
    "pict",      "protusertbl", "revtbl",  "rsidtbl",            "stylesheet",    "template",
    "themedata", "userprops",   "wgrffmtfilter", "writereservation", "writereservhash", "xmlnstbl",
};

// Compares neighbours strictly, so a duplicate entry fails the check as well as a misplaced one.
constexpr bool sorted(const std::string_view* begin, const std::string_view* end) {
    for (const std::string_view* at = begin + 1; at < end; ++at)
        if (!(at[-1] < *at)) return false;
    return true;
}
static_assert(sorted(std::begin(textlessDestinations), std::end(textlessDestinations)));

// The binary search relies on the byte order that the assertion above enforces at compile time.
bool holdsNoText(std::string_view word) {
    return std::binary_search(std::begin(textlessDestinations), std::end(textlessDestinations), word);
}

// What a byte is to plain text: bit 0 whether it is a character of its own
// (not a UTF-8 continuation byte of a Unicode line), bit 1 whether it ends
// the plain text (\ { }).
constexpr std::uint8_t counts = 1;
constexpr std::uint8_t ends = 2;

constexpr std::array<std::uint8_t, 256> byteTable(bool unicode) {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = unicode && (c & 0xC0) == 0x80 ? 0 : counts;
    table['\\'] |= ends;
    table['{'] |= ends;
    table['}'] |= ends;
    return table;
}
constexpr std::array<std::uint8_t, 256> ansiBytes = byteTable(false);
constexpr std::array<std::uint8_t, 256> unicodeBytes = byteTable(true);

// With bit 5 set a capital reads as its small letter, and no other byte as
// a letter.
bool isLetter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

// How many of the bytes from `at` on, up to `end`, are letters before the
// first that is not: eight at a time while eight are left, since a word's
// letters are most of what the scan of a line of unknown words reads. Each
// of the eight, with its top bit and bit 5 cleared (so that a small letter
// reads as its capital), reaches 0x80 when 0x3F is added from "A" on, and
// when 0x25 is added from the byte after "Z" on; no sum carries into the
// next byte, and a byte whose top bit was set is no letter.
std::size_t lettersFrom(const unsigned char* at, const unsigned char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t tops = ones * 0x80;
    const unsigned char* const start = at;
    while (end - at >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, 8);
        const std::uint64_t low = word & ~(tops | ones * 0x20);
        const std::uint64_t letters = (low + ones * 0x3F) & ~(low + ones * 0x25) & ~word & tops;
        if (letters != tops) {
            const std::uint64_t others = ~letters & tops;
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(others)
                                                                       : std::countl_zero(others);
            return static_cast<std::size_t>(at - start) + static_cast<std::size_t>(bit / 8);
        }
        at += 8;
    }
    while (at < end && isLetter(*at)) ++at;
    return static_cast<std::size_t>(at - start);
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// A \bin parameter beyond any line's length means the same as the length.
constexpr std::int64_t largestParameter = 1'000'000'000'000;

constexpr std::size_t leftOutSlots = 4096;  // a power of two
// At least half the slots stay free, so a probe that walks from slot to slot always meets a zero
// and ends.
constexpr std::size_t leftOutLimit = leftOutSlots / 2;

void beginToken(RtfLineScan& scan) {
    scan.token[0] = '\\';
    scan.tokenSize = 1;
    scan.tokenCut = false;
}

std::string_view tokenText(const RtfLineScan& scan) { return {scan.token.data(), scan.tokenSize}; }

void keep(RtfLineScan& scan, unsigned char c) {
    if (scan.tokenSize < maxRtfProblemText)
        scan.token[scan.tokenSize++] = static_cast<char>(c);
    else
        scan.tokenCut = true;
}

// `count` bytes kept at once, as `keep` would keep them one by one.
void keepAll(RtfLineScan& scan, const unsigned char* bytes, std::size_t count) {
    const std::size_t kept = std::min(count, maxRtfProblemText - scan.tokenSize);
    std::memcpy(scan.token.data() + scan.tokenSize, bytes, kept);
    scan.tokenSize += kept;
    if (kept < count) scan.tokenCut = true;
}

constexpr std::uint64_t fingerprintStart = 0xcbf29ce484222325u;  // FNV-1a

std::uint64_t fingerprintOn(std::uint64_t hash, std::string_view text) {
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

// The text a problem is told by: the token, "..." after a cut one.
std::uint64_t fingerprint(std::string_view token, bool cut) {
    const std::uint64_t hash = fingerprintOn(fingerprintStart, token);
    return (cut ? fingerprintOn(hash, "...") : hash) | 1;  // 0 marks a free slot
}

std::uint64_t eightBytesAt(const char* at) {
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A token's length, whether it was cut and its first and last eight bytes,
// in one number: two tokens that differ there are not the same, so a token
// is compared with the line's problems without a pass over its bytes.
std::uint64_t tokenKey(std::string_view token, bool cut) {
    const std::size_t size = token.size();
    std::uint64_t key = 0;
    if (size >= 8) {
        key = eightBytesAt(token.data()) ^ std::rotl(eightBytesAt(token.data() + size - 8), 29);
    } else {
        for (const char c : token) key = key << 8 | static_cast<unsigned char>(c);
    }
    return key * 0x9E3779B97F4A7C15u ^ (size << 1 | (cut ? 1 : 0));
}

// The token as a problem of `kind`, unless it is inside a group the reader
// skips or the line already has it.
void report(RtfLineScan& scan, RtfProblemKind kind) {
    if (scan.skipping) return;
    // Compared by key first, and as written ("..." after a cut one) only
    // where the keys agree, without making the text: a line of many words is
    // told each of them once, and most lines hold none twice.
    const std::string_view token = tokenText(scan);
    const bool cut = scan.tokenCut;
    const std::uint64_t key = tokenKey(token, cut);
    const std::size_t told = scan.problems.size();
    for (std::size_t k = 0; k < told; ++k) {
        if (scan.problemKeys[k] != key) continue;
        const std::string_view seen = scan.problems[k].text;
        if (cut ? seen.size() == token.size() + 3 && seen.starts_with(token) && seen.ends_with("...") : seen == token)
            return;
    }
    if (told < maxRtfProblems) {
        // Made in its place, its text straight from the token.
        RtfProblem& problem = scan.problems.emplace_back();
        problem.kind = kind;
        problem.column = scan.tokenColumn;
        problem.text.assign(token);
        if (cut) problem.text += "...";
        // A "-" that no digit follows is text after the word.
        problem.endColumn = scan.characters + (scan.step == RtfScanStep::sign ? 0 : 1);
        scan.problemKeys[told] = key;
        return;
    }
    if (scan.leftOutSeen.empty()) scan.leftOutSeen.assign(leftOutSlots, 0);
    const std::uint64_t hash = fingerprint(token, cut);
    std::size_t slot = hash & (leftOutSlots - 1);
    while (scan.leftOutSeen[slot] != 0) {
        if (scan.leftOutSeen[slot] == hash) return;
        slot = (slot + 1) & (leftOutSlots - 1);
    }
    if (scan.leftOutSeenCount < leftOutLimit) {
        scan.leftOutSeen[slot] = hash;
        ++scan.leftOutSeenCount;
    }
    ++scan.problemsLeftOut;
}

// The group the scan is in is one the reader skips, to its end.
void skipGroup(RtfLineScan& scan) {
    // A nested request changes nothing: the outermost skipped group has to decide where skipping
    // ends.
    if (scan.skipping) return;
    scan.skipping = true;
    scan.skipDepth = scan.depth;
}

// The control word in `token` (with its parameter) is complete.
void endWord(RtfLineScan& scan) {
    const std::string_view letters = tokenText(scan).substr(1);
    const std::optional<RtfWordKind> kind = scan.tokenCut ? std::nullopt : findRtfWord(letters);
    if (!kind) report(scan, RtfProblemKind::unknownWord);
    const bool skipsGroup = scan.groupStart && kind == RtfWordKind::destination && holdsNoText(letters);
    scan.groupStart = false;
    if (skipsGroup) skipGroup(scan);
    scan.step = RtfScanStep::text;
    if (kind && letters == "bin" && scan.hasParameter && !scan.negative && scan.parameter > 0) {
        scan.binaryLeft = scan.parameter;
        scan.step = RtfScanStep::binary;
    }
}

}  // namespace

void startRtfLine(RtfLineScan& scan, bool unicode) {
    scan.depth = 0;
    scan.minDepth = 0;
    scan.problems.clear();
    scan.problemsLeftOut = 0;
    scan.endsInBackslash = false;
    scan.unicode = unicode;
    scan.step = RtfScanStep::text;
    scan.characters = 0;
    scan.tokenColumn = 0;
    scan.tokenSize = 0;
    scan.tokenCut = false;
    scan.hexDigits = 0;
    scan.negative = false;
    scan.hasParameter = false;
    scan.parameter = 0;
    scan.binaryLeft = 0;
    scan.groupStart = false;
    scan.skipping = false;
    scan.skipDepth = 0;
    if (scan.leftOutSeenCount > 0) {
        std::fill(scan.leftOutSeen.begin(), scan.leftOutSeen.end(), 0);
        scan.leftOutSeenCount = 0;
    }
}

void scanRtfPiece(RtfLineScan& scan, std::string_view piece) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t size = piece.size();
    const std::array<std::uint8_t, 256>& table = scan.unicode ? unicodeBytes : ansiBytes;
    std::size_t i = 0;
    while (i < size) {
        switch (scan.step) {
            case RtfScanStep::text: {
                // Plain text is most of every line: only its characters are counted.
                const std::size_t start = i;
                std::int64_t characters = 0;
                while (i < size && (table[bytes[i]] & ends) == 0) characters += table[bytes[i++]];
                if (i > start) {
                    scan.characters += characters;
                    scan.groupStart = false;
                }
                if (i == size) break;
                const unsigned char c = bytes[i++];
                ++scan.characters;
                if (c == '\\') {
                    scan.tokenColumn = scan.characters;
                    scan.step = RtfScanStep::backslash;
                } else if (c == '{') {
                    ++scan.depth;
                    scan.groupStart = true;
                } else {
                    --scan.depth;
                    scan.minDepth = std::min(scan.minDepth, scan.depth);
                    scan.groupStart = false;
                    if (scan.skipping && scan.depth < scan.skipDepth) scan.skipping = false;
                }
                break;
            }
            case RtfScanStep::backslash: {
                const unsigned char c = bytes[i++];
                scan.characters += table[c] & counts;
                if (isLetter(c)) {
                    beginToken(scan);
                    keep(scan, c);
                    scan.hasParameter = false;
                    scan.negative = false;
                    scan.parameter = 0;
                    scan.step = RtfScanStep::letters;
                    break;
                }
                scan.step = RtfScanStep::text;
                scan.groupStart = false;
                if (c == '\'') {
                    beginToken(scan);
                    keep(scan, c);
                    scan.hexDigits = 0;
                    scan.step = RtfScanStep::hex;
                } else if (c == '*') {
                    skipGroup(scan);
                } else if (!isRtfSymbol(static_cast<char>(c))) {
                    beginToken(scan);
                    keep(scan, c);
                    if (scan.unicode && c >= 0xC0) {
                        scan.tailKind = RtfProblemKind::unknownSymbol;
                        scan.step = RtfScanStep::tail;
                    } else {
                        report(scan, RtfProblemKind::unknownSymbol);
                    }
                }
                break;
            }
            case RtfScanStep::letters: {
                const std::size_t run = lettersFrom(bytes + i, bytes + size);
                keepAll(scan, bytes + i, run);
                i += run;
                scan.characters += static_cast<std::int64_t>(run);
                if (i == size) break;
                const unsigned char c = bytes[i];
                if (isDigit(c)) {
                    scan.hasParameter = true;
                    scan.parameter = c - '0';
                    scan.step = RtfScanStep::digits;
                    ++i;
                    ++scan.characters;
                } else if (c == '-') {
                    scan.step = RtfScanStep::sign;
                    ++i;
                    ++scan.characters;
                } else {
                    if (c == ' ') {
                        ++i;
                        ++scan.characters;
                    }
                    endWord(scan);
                }
                break;
            }
            case RtfScanStep::sign: {
                const unsigned char c = bytes[i];
                if (isDigit(c)) {
                    scan.hasParameter = true;
                    scan.negative = true;
                    scan.parameter = c - '0';
                    scan.step = RtfScanStep::digits;
                    ++i;
                    ++scan.characters;
                } else {
                    endWord(scan);  // and the "-" was text
                }
                break;
            }
            case RtfScanStep::digits: {
                while (i < size && isDigit(bytes[i])) {
                    scan.parameter = std::min(scan.parameter * 10 + (bytes[i++] - '0'), largestParameter);
                    ++scan.characters;
                }
                if (i == size) break;
                if (bytes[i] == ' ') {
                    ++i;
                    ++scan.characters;
                }
                endWord(scan);
                break;
            }
            case RtfScanStep::hex: {
                const unsigned char c = bytes[i];
                if (isHex(c)) {
                    keep(scan, c);
                    ++i;
                    ++scan.characters;
                    if (++scan.hexDigits == 2) scan.step = RtfScanStep::text;
                    break;
                }
                // The character that stops the digits is read again as what it is.
                scan.step = RtfScanStep::text;
                if (c <= ' ' || c == 0x7F || c == '\\' || c == '{' || c == '}') {
                    report(scan, RtfProblemKind::badHexEscape);
                    break;
                }
                keep(scan, c);
                if (scan.unicode && c >= 0xC0) {
                    // Its continuation bytes complete the problem's text; as
                    // text they only count as part of the character.
                    ++i;
                    ++scan.characters;
                    scan.groupStart = false;
                    scan.tailKind = RtfProblemKind::badHexEscape;
                    scan.step = RtfScanStep::tail;
                    break;
                }
                report(scan, RtfProblemKind::badHexEscape);
                break;
            }
            case RtfScanStep::tail: {
                while (i < size && isContinuation(bytes[i])) keep(scan, bytes[i++]);
                if (i == size) break;
                report(scan, scan.tailKind);
                scan.step = RtfScanStep::text;
                break;
            }
            case RtfScanStep::binary: {
                const auto take = static_cast<std::size_t>(
                    std::min(scan.binaryLeft, static_cast<std::int64_t>(size - i)));
                for (std::size_t k = 0; k < take; ++k) scan.characters += table[bytes[i + k]] & counts;
                i += take;
                scan.binaryLeft -= static_cast<std::int64_t>(take);
                if (scan.binaryLeft == 0) scan.step = RtfScanStep::text;
                break;
            }
        }
    }
}

// Settles a token the end of the line cut short, since words and escapes are otherwise completed
// only by the byte after them. Unfinished binary data is no problem of the line.
void endRtfLine(RtfLineScan& scan) {
    switch (scan.step) {
        case RtfScanStep::text:
        case RtfScanStep::binary:
            break;
        case RtfScanStep::backslash:
            scan.endsInBackslash = true;
            break;
        case RtfScanStep::letters:
        case RtfScanStep::sign:
        case RtfScanStep::digits:
            endWord(scan);
            break;
        case RtfScanStep::hex:
            report(scan, RtfProblemKind::badHexEscape);
            break;
        case RtfScanStep::tail:
            report(scan, scan.tailKind);
            break;
    }
}

// For a line held whole in memory; the three calls in this order are also what a caller with
// pieces has to make.
void scanRtfLine(RtfLineScan& scan, std::string_view line, bool unicode) {
    startRtfLine(scan, unicode);
    scanRtfPiece(scan, line);
    endRtfLine(scan);
}

}  // namespace kap
