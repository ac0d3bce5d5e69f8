#include "convert/conversion_driver.h"

#include <limits>

#include "convert/inclusion.h"
#include "convert/keywords.h"
#include "convert/picture.h"

namespace kap {
namespace {

std::string readSourceLine(ConversionDriver& driver, std::int64_t n) {
    if (n > std::numeric_limits<std::int32_t>::max()) return {};
    return readLine(driver.lineReader, driver.sourcePath, static_cast<std::int32_t>(n));
}

// The argument of the keyword on line n: line n + 1, which the loop then
// steps over (it goes on with n + 2).
std::string takeArgument(ConversionDriver& driver) {
    const std::int64_t n = driver.lineIndex;
    driver.lineIndex = n + 1;
    return readSourceLine(driver, n + 1);
}

// The file commands' prefix line comes first, whatever the argument turns
// out to be; the argument is the local prefix followed directly by the
// argument line, as the source spells it.
std::string beginFileCommand(ConversionDriver& driver) {
    writeFormatPrefix(driver.writer, driver.currentFormat);
    return driver.localPrefix + takeArgument(driver);
}

// A path the source names, as the host opens it.
std::string sourcePathText(ConversionDriver& driver, const std::string& text) {
    return driver.host->hostText(text, driver.sourceEncoding);
}

// A text line longer than any keyword, given in pieces: it goes to the
// writer piece by piece, never held whole.
void streamParagraph(ConversionDriver& driver, LinePiece piece) {
    const TextEncoding encoding = driver.lineReader.lineEncoding;
    beginParagraph(driver.writer, driver.currentFormat);
    writeTextPiece(driver.writer, piece.text, encoding);
    while (!piece.last) {
        nextPiece(driver.lineReader, piece);
        writeTextPiece(driver.writer, piece.text, encoding);
    }
    endParagraph(driver.writer);
}

void visitLine(ConversionDriver& driver) {
    const Keyword* keyword = findKeyword(driver.lineText);
    if (keyword == nullptr) {
        writeParagraph(driver.writer, driver.currentFormat, driver.lineText, driver.lineReader.lineEncoding);
        return;
    }
    RtfWriter& writer = driver.writer;
    switch (keyword->action) {
        case KeywordAction::style: applyStyle(driver.currentFormat, keyword->style); break;
        case KeywordAction::local: driver.localPrefix = takeArgument(driver); break;
        case KeywordAction::output:
            // Already taken as the output path before the loop; not read again.
            ++driver.lineIndex;
            break;
        case KeywordAction::tab: writeTab(writer); break;
        case KeywordAction::lineBreak: writeLineBreak(writer); break;
        case KeywordAction::pageBreak: writePageBreak(writer); break;
        case KeywordAction::paragraphEnd: writeParagraphEnd(writer); break;
        case KeywordAction::include:
            includeFile(driver.lineReader, writer, beginFileCommand(driver), driver.sourceEncoding);
            break;
        case KeywordAction::diagram: {
            const std::string path = sourcePathText(driver, beginFileCommand(driver));
            listDiagram(driver.lineReader, writer, driver.currentFormat, path);
            break;
        }
        case KeywordAction::picture: {
            const std::string path = sourcePathText(driver, beginFileCommand(driver));
            if (!embedPicture(driver.channels, writer, keyword->pictureSize, path)) driver.outcome.readFailed = true;
            break;
        }
    }
}

}  // namespace

bool succeeded(const RunOutcome& outcome) {
    return outcome.sourceChosen && outcome.outputComplete && !outcome.readFailed;
}

std::string closingText(const RunOutcome& outcome, const std::string& outputPath) {
    if (!outcome.sourceChosen) return "Sorry, no file processing done. processed!";
    return outputPath + (succeeded(outcome) ? " processed!" : " could not be written!");
}

void initDriver(ConversionDriver& driver, Host& host) {
    driver.host = &host;
    driver.channels = makeFileChannels(host);
    driver.lineReader = makeLineReader(driver.channels);
    driver.writer = makeRtfWriter(driver.channels);
}

std::string findOutputPath(ConversionDriver& driver) {
    std::int32_t k = findLine(driver.lineReader, driver.sourcePath, "\\output", 1, driver.lineCount);
    return readSourceLine(driver, std::int64_t{k} + 1);
}

int run(Host& host) {
    ConversionDriver driver;
    initDriver(driver, host);
    host.initHost();

    const std::string tag = releaseTag;
    CommandLine commandLine = host.commandLineArguments();
    RunOutcome& outcome = driver.outcome;
    // "--sandbox" first: the rest names the document (or, without a rest, the
    // dialog asks), and every file the run opens after it is in its folder.
    const std::int32_t first = argument(commandLine, 0) == sandboxOption ? 1 : 0;
    if (commandLine.count != first) {
        for (std::int32_t i = first; i < commandLine.count; ++i) driver.sourcePath += argument(commandLine, i);
        outcome.sourceChosen = true;
    } else {
        driver.sourcePath = host.selectSourceFile("KAP " + tag + " - Select file: ");
        outcome.sourceChosen = !driver.sourcePath.empty();
    }
    if (first == 1 && outcome.sourceChosen) driver.sourcePath = host.enterSandbox(driver.sourcePath);

    if (outcome.sourceChosen) {
        driver.lineCount = countReferencedLines(driver.lineReader, driver.sourcePath);
        driver.sourceEncoding =
            textEncoding(encodingOf(driver.lineReader, driver.sourcePath).value_or(FileEncoding::ansi));
        driver.outputPath = sourcePathText(driver, findOutputPath(driver));
        open(driver.writer, driver.outputPath);
        writeHeader(driver.writer);
        for (driver.lineIndex = 1; driver.lineIndex <= driver.lineCount; ++driver.lineIndex) {
            // Enough of the line to tell a keyword from text; a longer line
            // is text (or a comment) and need not be held whole.
            LinePiece piece;
            beginLine(driver.lineReader, driver.sourcePath, static_cast<std::int32_t>(driver.lineIndex),
                      longestKeyword + 1, piece);
            if (!piece.text.empty() && piece.text[0] == '#') continue;
            if (!piece.last) {
                streamParagraph(driver, piece);
                continue;
            }
            driver.lineText = piece.text;
            visitLine(driver);
        }
        // A document that lacks what a file held does not replace the
        // previous one.
        if (driver.lineReader.readFailed) outcome.readFailed = true;
        if (outcome.readFailed)
            abandon(driver.writer);
        else
            finish(driver.writer);
        outcome.outputComplete = outputWritten(driver.writer);
    }
    closeAllChannels(driver.channels);

    host.showMessage("KAP " + tag + " terminated", closingText(outcome, driver.outputPath));
    return succeeded(outcome) || !outcome.sourceChosen ? 0 : 1;
}

}  // namespace kap
