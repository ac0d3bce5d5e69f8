#include "convert/walk.h"

namespace kap {

void initWalk(SourceWalk& walk, Host& host, const std::string& sourcePath) {
    walk.host = &host;
    walk.channels = makeFileChannels(host);
    walk.reader = makeLineReader(walk.channels);
    walk.sourcePath = sourcePath;
}

std::optional<std::int32_t> countSource(SourceWalk& walk) {
    const std::optional<std::int32_t> count = countLines(walk.reader, walk.sourcePath);
    holdThroughRun(walk.reader, walk.sourcePath);
    walk.lineCount = count.value_or(0);
    walk.sourceEncoding = textEncoding(encodingOf(walk.reader, walk.sourcePath).value_or(FileEncoding::ansi));
    return count;
}

void findOutput(SourceWalk& walk) {
    const std::string keyword(outputKeyword);
    walk.outputLine = findLine(walk.reader, walk.sourcePath, keyword, 1, walk.lineCount);
    const std::int64_t named = std::int64_t{walk.outputLine} + 1;
    std::string line;
    if (named <= std::numeric_limits<std::int32_t>::max())
        readLine(walk.reader, walk.sourcePath, static_cast<std::int32_t>(named), line);
    walk.outputPath = walk.host->hostText(line, walk.sourceEncoding);
}

std::string commandPath(const SourceWalk& walk, const WalkCommand& command) {
    return walk.host->hostText(walk.localPrefix + command.argument, walk.sourceEncoding);
}

IncludeTarget includeTarget(const SourceWalk& walk, const WalkCommand& command) {
    const std::string spec = walk.localPrefix + command.argument;
    IncludeTarget target;
    if (!isMarkedSpec(spec)) {
        target.path = walk.host->hostText(spec, walk.sourceEncoding);
        return target;
    }
    // The markers are looked for in the included file's lines as they are
    // held; only the path goes to the host.
    MarkedInclude marked = cutMarkedSpec(spec);
    target.path = walk.host->hostText(marked.includePath, walk.sourceEncoding);
    marked.includePath = target.path;
    target.marked = std::move(marked);
    return target;
}

}  // namespace kap
