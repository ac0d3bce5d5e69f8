// The paths commands name and what they lead to: the sandbox's rule, what is
// no regular file, the output, a path too long, and pictures by their first
// bytes.
#include "convert/check/check_run.h"
#include "convert/picture.h"
#include "host/channel.h"

namespace kap {
namespace {

std::string kindText(FileKind kind) {
    switch (kind) {
        case FileKind::folder: return "a folder";
        case FileKind::device: return "a device";
        case FileKind::pipe: return "a FIFO or socket";
        case FileKind::kernel: return "a file of the kernel's";
        case FileKind::other: return "not a regular file";
        case FileKind::regular:
        case FileKind::missing:
        case FileKind::unknown: break;
    }
    return {};
}

// Whether `path` is the output that the run holds: by identity when the
// output exists, by its text when the run would create it.
bool isTheOutput(Check& check, const std::string& path) {
    if (!check.outputOpens) return false;
    if (!check.outputIdentity) return path == check.walk->outputPath;
    return sameAs(identityOf(*check.host, path), check.outputIdentity);
}

}  // namespace

std::optional<FileIdentity> identityOf(Host& host, const std::string& path) {
    FileHandle handle;
    if (host.fileKind(path) != FileKind::regular || !host.openFile(path, OpenMode::pictureRead, handle))
        return std::nullopt;
    FileIdentity identity;
    const bool known = host.fileIdentity(handle, identity);
    host.closeFile(handle);
    if (!known) return std::nullopt;
    return identity;
}

bool sameAs(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
    return a && b && sameFile(*a, *b);
}

// A document from someone else is converted with --sandbox: a path that
// would be refused there is worth knowing about before, whether it opens
// here or not.
void warnIfSandboxRefuses(Check& check, const std::string& path) {
    if (path.empty()) return;
    const HostFailure refusal = check.host->sandboxRefuses(check.walk->sourcePath, path);
    if (!refusal.refused) return;
    const bool outside = refusal.reason.rfind("outside", 0) == 0;
    warnAtArgument(check, FindingKind::sandboxRefuses,
                   quoted(path) + (outside ? " lies " : " is ") + refusal.reason + ": `--sandbox` would refuse it");
}

// There is no path, it is the output, which the run holds by then, or it is
// no regular file (which the check never reads: reading a device or a
// kernel file can change it).
bool worthOpening(Check& check, const std::string& path, const std::string& lost) {
    if (path.empty()) {
        warnAtArgument(check, FindingKind::emptyPath, "the path is empty, so " + lost);
        return false;
    }
    warnIfSandboxRefuses(check, path);
    const FileKind kind = check.host->fileKind(path);
    if (const std::string what = kindText(kind); !what.empty()) {
        warnAtArgument(check, FindingKind::notRegularFile,
                       quoted(path) + " is " + what + ", so " + lost + " (the check reads only regular files)");
        return false;
    }
    if (isTheOutput(check, path)) {
        warnAtArgument(check, FindingKind::namesTheOutput,
                       quoted(path) + " is the output: the conversion writes over it, so " + lost);
        return false;
    }
    return true;
}

// What a conversion would meet is plain from the length.
bool pathTooLong(Check& check, const SourceWalk& walk, const WalkCommand& command, const std::string& lost) {
    const std::size_t length = walk.localPrefix.size() + command.argument.size();
    if (length <= check.host->longestPath) return false;
    warnAtArgument(check, FindingKind::pathTooLong,
                   "the path is " + std::to_string(length) + " bytes long, longer than the system opens, so " + lost +
                       " (and `--sandbox` would refuse it)");
    return true;
}

// A picture is opened on the picture channel as the conversion opens it, so
// it meets the same conflicts (the document itself is held on the line
// channel); only its first bytes are read, to tell its kind.
void checkPicture(Check& check, const std::string& path) {
    if (!worthOpening(check, path, "the picture stays empty")) return;
    FileChannels& channels = check.walk->channels;
    FileChannel& channel = channels.picture;
    if (!openChannel(channels, channel, path)) {
        if (sameAs(identityOf(*check.host, path), check.sourceIdentity))
            warnAtArgument(check, FindingKind::pictureIsDocument,
                           quoted(path) + " is the document itself, so the picture stays empty");
        else
            warnAtArgument(check, FindingKind::missingFile,
                           "cannot open " + quoted(path) + because(channels.openFailure) +
                               ", so the picture stays empty");
        return;
    }
    const std::int64_t failuresBefore = check.walk->reader.losses.count;
    unsigned char head[pictureSignatureLength] = {};
    std::size_t size = 0;
    bool readFailed = false;
    while (size < sizeof head) {
        const std::int64_t got =
            readChannel(channels, channel, reinterpret_cast<char*>(head) + size, sizeof head - size);
        if (got <= 0) {
            readFailed = got < 0;
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    closeChannel(channels, channel);
    check.namedFileFailures += check.walk->reader.losses.count - failuresBefore;
    if (readFailed) {
        warnAtArgument(check, FindingKind::readFailed, "could not read " + quoted(path));
        return;
    }
    if (size == 0) {
        warnAtArgument(check, FindingKind::emptyPicture, quoted(path) + " is empty, so the picture stays empty");
        return;
    }
    const std::optional<PictureKind> shown = pictureSignature(head, size);
    const PictureKind named = pictureType(path);
    if (!shown)
        warnAtArgument(check, FindingKind::notAPicture, quoted(path) + " is neither a PNG nor a JPEG picture");
    else if (*shown == PictureKind::png && named == PictureKind::jpeg)
        warnAtArgument(check, FindingKind::pictureKindMismatch,
                       quoted(path) + " is a PNG picture but is written as JPEG: only a name ending in `.png` makes "
                                      "it PNG");
    else if (*shown == PictureKind::jpeg && named == PictureKind::png)
        warnAtArgument(check, FindingKind::pictureKindMismatch,
                       quoted(path) + " is a JPEG picture but is written as PNG, since its name ends in " +
                           quoted(std::string(1, '.').append(pathExtension(path))));
}

std::string cannotOpenText(const std::string& path, const HostFailure& failure) {
    return "cannot open " + quoted(path) + because(failure) + ", so nothing of it is copied";
}

}  // namespace kap
