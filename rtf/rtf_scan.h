// A line of RTF text as a reader takes it, scanned in pieces: the groups it
// opens and closes, and whether it ends in a single backslash.
#pragma once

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
    std::string text;
};

inline constexpr std::size_t maxRtfProblems = 20;

struct RtfLineScan {
    bool unicode = false;
    bool escaped = false;  // the last byte was a backslash that starts something
    std::int64_t depth = 0;
    std::int64_t minDepth = 0;
    std::vector<RtfProblem> problems;
    std::int64_t problemsLeftOut = 0;
    bool endsInBackslash = false;
};

void startRtfLine(RtfLineScan& scan, bool unicode);
void scanRtfPiece(RtfLineScan& scan, std::string_view piece);
void endRtfLine(RtfLineScan& scan);

}  // namespace kap
