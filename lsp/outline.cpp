#include "lsp/outline.h"

#include <algorithm>

#include "convert/walk.h"

namespace kap {
namespace {

struct OutlineConsumer {
    Outline* outline = nullptr;
    // The heading (by its place) whose text is the next text line.
    bool waiting = false;
    std::size_t heading = 0;
    // The last line the walk handed over: read to its end, the source's
    // last line.
    std::int32_t lastLine = 0;

    void text(SourceWalk& walk, LinePiece& piece) {
        lastLine = static_cast<std::int32_t>(walk.lineIndex);
        if (!waiting) return;
        OutlineHeading& named = outline->headings[heading];
        named.textLine = static_cast<std::int32_t>(walk.lineIndex);
        named.text = std::string(piece.text.substr(0, longestHeadingText));
        waiting = false;
    }

    // Nothing of a comment is kept but that the walk came to its line.
    void comment(SourceWalk& walk, LinePiece&) { lastLine = static_cast<std::int32_t>(walk.lineIndex); }

    void command(SourceWalk& walk, const WalkCommand& command) {
        lastLine = command.argumentLine != 0 ? command.argumentLine : command.line;
        const Keyword& keyword = *command.keyword;
        if (keyword.kind == KeywordKind::preset && keyword.text.size() == 3 && keyword.text[1] == 'h' &&
            outline->headings.size() < mostCommands) {
            outline->headings.push_back({keyword.text[2] - '0', command.line, 0, {}});
            heading = outline->headings.size() - 1;
            waiting = true;
        } else if (keyword.kind == KeywordKind::preset) {
            waiting = false;
        }
        if (outline->commands.size() >= mostCommands) {
            outline->cut = true;
            return;
        }
        OutlineCommand kept;
        kept.keyword = &keyword;
        kept.line = command.line;
        kept.argumentLine = command.argumentLine;
        switch (keyword.action) {
            case KeywordAction::include: {
                IncludeTarget target = includeTarget(walk, command);
                kept.path = std::move(target.path);
                kept.marked = std::move(target.marked);
                kept.localPrefix = walk.localPrefix;
                break;
            }
            case KeywordAction::diagram:
            case KeywordAction::picture:
                kept.path = commandPath(walk, command);
                kept.localPrefix = walk.localPrefix;
                break;
            case KeywordAction::style:
            case KeywordAction::local:
            case KeywordAction::output:
            case KeywordAction::tab:
            case KeywordAction::lineBreak:
            case KeywordAction::pageBreak:
            case KeywordAction::paragraphEnd: break;
        }
        outline->commands.push_back(std::move(kept));
    }
};

// The commands and headings of one walk from the first line; the last line
// it came to.
std::int32_t walkOutline(SourceWalk& walk, Outline& outline) {
    outline.commands.clear();
    outline.headings.clear();
    outline.cut = false;
    OutlineConsumer consumer;
    consumer.outline = &outline;
    walkLines(walk, consumer);
    return consumer.lastLine;
}

}  // namespace

bool namesFile(const Keyword& keyword) { return keyword.kind == KeywordKind::file; }

// The source is read once, as the conversion reads it: the output's name
// from the first look, the lines on the guess of UTF-8 while every byte is
// checked, so the line count is where the walk ends. Only a source the look
// cannot tell (UTF-16, empty, unreadable) is counted first.
Outline outlineDocument(Host& host, const std::string& path) {
    Outline outline;
    SourceWalk walk;
    initWalk(walk, host, path);
    if (!findOutputInLook(walk)) {
        if (!countSource(walk)) return outline;
        findOutput(walk);
    }
    outline.read = true;
    std::int32_t last = walkOutline(walk, outline);
    // A byte that is not UTF-8 ended the guess after a letter went as
    // UTF-8: the paths named so far would read differently as ANSI, so the
    // lines are walked again from the first as ANSI.
    if (guessFailed(walk.reader, true) && !anyLost(walk.reader.losses)) {
        walkAgainAsAnsi(walk);
        last = walkOutline(walk, outline);
    }
    outline.lineCount = walk.toEnd ? last : walk.lineCount;
    outline.outputLine = walk.outputLine;
    outline.outputArgumentLine = walk.outputLine == 0 ? 1 : walk.outputLine + 1;
    if (outline.outputArgumentLine > outline.lineCount) outline.outputArgumentLine = 0;
    outline.outputPath = walk.outputPath;
    closeChannel(walk.channels, walk.channels.line);
    return outline;
}

const OutlineCommand* commandAt(const Outline& outline, std::int32_t line) {
    const auto after = std::upper_bound(outline.commands.begin(), outline.commands.end(), line,
                                        [](std::int32_t n, const OutlineCommand& command) { return n < command.line; });
    if (after == outline.commands.begin()) return nullptr;
    const OutlineCommand& command = *(after - 1);
    if (command.line == line || (command.argumentLine != 0 && command.argumentLine == line)) return &command;
    return nullptr;
}

}  // namespace kap
