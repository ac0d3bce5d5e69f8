#include "convert/picture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "input/known_files.h"

namespace kap {
namespace {

constexpr std::size_t blockSize = 64 * 1024;

// Every byte of the open picture, block by block: as many bytes as the file
// held when it was opened, so a file that grows meanwhile cannot keep the run
// going. Bytes that cannot be read (a failed read, or a file cut shorter
// since it was opened) are written as zeros, and the picture is incomplete.
void writeContent(FileChannels& channels, FileLosses& losses, RtfWriter& writer) {
    std::uint64_t remaining = channels.picture.identity.size;
    std::vector<char> bytes(blockSize);
    while (remaining > 0) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, blockSize));
        const std::int64_t got = readChannel(channels, channels.picture, bytes.data(), wanted);
        if (got <= 0) {
            if (got < 0)
                loseFile(losses, FileLossKind::unreadable, channels.picture.path, channels.host->lastFailure());
            else
                loseFile(losses, FileLossKind::shorterThanOpened, channels.picture.path);
            break;
        }
        const auto count = static_cast<std::size_t>(got);
        writePictureBytes(writer, bytes.data(), count);
        remaining -= count;
    }
    writePictureZeros(writer, remaining);
    // A picture rewritten while it was copied is not the picture it was.
    if (remaining == 0) readEndsUnchanged(channels, channels.picture, losses);
}

constexpr unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char jpegSignature[] = {0xFF, 0xD8, 0xFF};
static_assert(sizeof pngSignature == pictureSignatureLength);

bool startsWith(const unsigned char* head, std::size_t size, const unsigned char* signature, std::size_t length) {
    return size >= length && std::memcmp(head, signature, length) == 0;
}

}  // namespace

std::optional<PictureKind> pictureSignature(const unsigned char* head, std::size_t size) {
    if (startsWith(head, size, pngSignature, sizeof pngSignature)) return PictureKind::png;
    if (startsWith(head, size, jpegSignature, sizeof jpegSignature)) return PictureKind::jpeg;
    return std::nullopt;
}

std::string pathExtension(std::string_view path) {
    std::size_t i = path.size();
    while (i > 0) {
        char c = path[i - 1];
        if (c == '.' || c == '/' || c == '\\' || c == ' ') break;
        --i;
    }
    if (i == 0) return {};  // no stop character at all
    const std::size_t stop = i - 1;
    if (path[stop] != '.' || stop == 0) return {};
    if (path[stop - 1] == '/' || path[stop - 1] == '\\') return {};
    std::string_view extension = path.substr(stop + 1);
    return std::string(extension.substr(0, extension.find('"')));
}

PictureKind pictureType(std::string_view path) {
    std::string extension = pathExtension(path);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == "png" ? PictureKind::png : PictureKind::jpeg;
}

void embedPicture(FileChannels& channels, FileLosses& losses, RtfWriter& writer, PictureSize size,
                  const std::string& path) {
    beginPicture(writer, pictureType(path), size);
    // Fails for the source and the output, which the run itself holds: the
    // picture group then stays empty.
    if (openChannel(channels, channels.picture, path))
        writeContent(channels, losses, writer);
    else
        channels.host->tellProblem(openProblem(channels, path));
    endPicture(writer);
    closeChannel(channels, channels.picture);
}

}  // namespace kap
