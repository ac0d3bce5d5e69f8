// The families of --check's findings, one per message: the check names a
// finding by its kind, and the kind's row gives its name for tools, its
// severity and what the summary counts untold ones as.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/check.h"

namespace kap {

enum class FindingKind : std::uint8_t {
    // the document and its output
    documentUnreadable,
    documentReadFailed,
    emptyDocument,
    outputOnLastLine,
    emptyOutputPath,
    outputNotWritable,
    outputIsDocument,
    noOutputLine,
    outputRepeated,
    // commands and their arguments
    lookalikeKeyword,
    argumentIsKeyword,
    argumentIsComment,
    argumentNamesOutput,
    missingArgument,
    sizeNotPositive,
    // the files commands name
    emptyPath,
    pathTooLong,
    sandboxRefuses,
    notRegularFile,
    namesTheOutput,
    missingFile,
    readFailed,
    emptyStartMarker,
    startMarkerNotFound,
    pictureIsDocument,
    emptyPicture,
    notAPicture,
    pictureKindMismatch,
    // the RTF of text and copied lines
    unclosedGroup,
    unopenedGroup,
    documentClosedEarly,
    groupsLeftOpen,
    trailingBackslash,
    unknownControlWord,
    unknownControlSymbol,
    badHexEscape,
    moreRtfProblems,
    notUtf8,
};

inline constexpr std::size_t findingKindCount = static_cast<std::size_t>(FindingKind::notUtf8) + 1;

const FindingKindInfo& kindInfo(FindingKind kind);

}  // namespace kap
