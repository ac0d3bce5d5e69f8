#include "convert/conversion_driver.h"

#include <functional>
#include <optional>
#include <vector>

#include "convert/inclusion.h"
#include "convert/keywords.h"
#include "convert/picture.h"

namespace kap {
namespace {

// The walk's consumer that writes the document.
struct Conversion {
    RtfWriter& writer;

    CopyCache cache;

    void text(SourceWalk& walk, LinePiece piece) {
        if (piece.last) {
            writeParagraph(writer, walk.format, piece.text, piece.encoding);
            return;
        }
        // A line longer than the first piece goes to the writer piece by
        // piece, never held whole; each piece in its own encoding, which a
        // guessed source's first letter beyond ASCII changes.
        beginParagraph(writer, walk.format);
        writeTextPiece(writer, piece.text, piece.encoding);
        while (!piece.last) {
            nextTextPiece(walk, piece);
            writeTextPiece(writer, piece.text, piece.encoding);
        }
        endParagraph(writer);
    }

    void command(SourceWalk& walk, const WalkCommand& command) {
        const Keyword& keyword = *command.keyword;
        switch (keyword.action) {
            // The walk has made the change, set the prefix, or taken the
            // output path before the first line.
            case KeywordAction::style:
            case KeywordAction::local:
            case KeywordAction::output: break;
            case KeywordAction::tab: writeTab(writer); break;
            case KeywordAction::lineBreak: writeLineBreak(writer); break;
            case KeywordAction::pageBreak: writePageBreak(writer); break;
            case KeywordAction::paragraphEnd: writeParagraphEnd(writer); break;
            // The file commands' prefix line comes first, whatever the
            // argument turns out to name.
            case KeywordAction::include:
                writeFormatPrefix(writer, walk.format);
                includeFile(walk.reader, cache, writer, includeTarget(walk, command));
                break;
            case KeywordAction::diagram:
                writeFormatPrefix(writer, walk.format);
                listDiagram(walk.reader, cache, writer, commandPath(walk, command));
                break;
            case KeywordAction::picture:
                writeFormatPrefix(writer, walk.format);
                embedPicture(walk.channels, walk.reader.losses, writer, keyword.pictureSize, commandPath(walk, command));
                break;
        }
    }
};

// Why a file the run lost is lost, as the user reads it.
FileProblem lossProblem(const FileLoss& loss) {
    std::string reason;
    switch (loss.kind) {
        case FileLossKind::unreadable: reason = loss.failure.reason; break;
        case FileLossKind::cannotGoBack: reason = "could not go back in the file"; break;
        case FileLossKind::shorterThanCounted: reason = "turned out shorter than when it was counted"; break;
        case FileLossKind::shorterThanOpened: reason = "turned out shorter than when it was opened"; break;
        case FileLossKind::changedWhileRead: reason = "changed while it was being read"; break;
        case FileLossKind::notOpenedAgain:
            reason = "could not be opened again after it was counted" +
                     (loss.failure.reason.empty() ? "" : ": " + loss.failure.reason);
            break;
    }
    return FileProblem{loss.path, HostFailure{false, std::move(reason)}};
}

bool succeeded(const RunOutcome& outcome) {
    return outcome.sourceChosen && outcome.outputComplete && !outcome.readFailed;
}

// " processed!" only when the document is complete and nothing it needed was
// lost; the notice of a cancelled dialog otherwise names no output.
std::string closingText(const RunOutcome& outcome, const std::string& outputPath) {
    if (!outcome.sourceChosen) return "Sorry, no file processing done. processed!";
    return outputPath + (succeeded(outcome) ? " processed!" : " could not be written!");
}

}  // namespace

int convertDocument(Host& host, const DocumentChoice& choice) {
    const std::string tag = releaseTag;
    RunOutcome outcome;
    std::string sourcePath = choice.path;
    if (choice.given) {
        outcome.sourceChosen = true;
    } else {
        sourcePath = host.selectSourceFile("KAP " + tag + " - Select file: ");
        outcome.sourceChosen = !sourcePath.empty();
    }
    if (choice.sandbox && outcome.sourceChosen) sourcePath = host.enterSandbox(sourcePath);

    // What the walk has to say is held until its pass is kept: a pass on a
    // guess that fails is walked again, and says it again.
    std::vector<std::function<void()>> held;
    Host holding = host;
    holding.showMessage = [&held, &host](const std::string& title, const std::string& text, MessageKind kind,
                                         const FileProblem* problem) {
        std::optional<FileProblem> copy;
        if (problem != nullptr) copy = *problem;
        held.push_back([&host, title, text, kind, copy] { host.showMessage(title, text, kind, copy ? &*copy : nullptr); });
    };
    holding.tellProblem = [&held, &host](const FileProblem& problem) {
        held.push_back([&host, problem] { host.tellProblem(problem); });
    };
    SourceWalk walk;
    initWalk(walk, holding, sourcePath);
    RtfWriter writer = makeRtfWriter(walk.channels);
    // What the closing message names as the reason the document was not
    // written, when it was not.
    FileProblem problem;
    if (outcome.sourceChosen) {
        bool counted = true;
        FileProblem sourceProblem;
        if (!findOutputInLook(walk)) {
            counted = countSource(walk).has_value();
            if (!counted) sourceProblem = tellCannotCount(walk.channels, sourcePath);
            findOutput(walk);
        }
        open(writer, walk.outputPath);
        // Where what is written cannot be taken back, the source's encoding
        // is decided before the first byte.
        if (guessing(walk.reader) && !canStartOver(writer)) settleSourceEncoding(walk);
        writeHeader(writer);
        noteWalkStart(walk.reader);
        {
            Conversion conversion{writer, {}};
            walkLines(walk, conversion);
        }
        // A byte that is not UTF-8 ended a guess: the document is made again
        // from its first byte, of the source read as ANSI, or knowing the
        // copied file that had it as ANSI. A pass that lost a file is not
        // made again: its document is not kept. Neither guess is made again,
        // so the document is made at most three times.
        while (!anyLost(walk.reader.losses)) {
            // A walk a copy stopped did not reach the source's end.
            const bool copyFailed = copyGuessFailed(walk.reader);
            if (guessFailed(walk.reader, !copyFailed))
                walkAgainAsAnsi(walk);
            else if (copyFailed)
                walkAgainKnowingCopies(walk);
            else
                break;
            held.clear();
            startOver(writer);
            writeHeader(writer);
            Conversion conversion{writer, {}};
            walkLines(walk, conversion);
        }
        for (const auto& tell : held) tell();
        held.clear();
        // A document that lacks what a file held does not replace the
        // previous one.
        outcome.readFailed = anyLost(walk.reader.losses);
        if (outcome.readFailed)
            abandon(writer);
        else
            finish(writer);
        outcome.outputComplete = outputWritten(writer);
        if (outcome.readFailed)
            problem = lossProblem(walk.reader.losses.first);
        else if (!counted)
            problem = sourceProblem;
        else if (walk.outputPath.empty())
            problem = FileProblem{sourcePath, HostFailure{false, "names no output file"}};
        else
            problem = outputProblem(writer, walk.outputPath);
    }
    closeAllChannels(walk.channels);

    const bool success = succeeded(outcome) || !outcome.sourceChosen;
    host.showMessage("KAP " + tag + " terminated", closingText(outcome, walk.outputPath),
                     success ? MessageKind::information : MessageKind::error, success ? nullptr : &problem);
    return success ? 0 : 1;
}

}  // namespace kap
