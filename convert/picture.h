// "\minipic", "\midpic" and "\bigpic": a JPEG or PNG file embedded in the
// document at one of three preset sizes. The file is streamed, so memory
// stays bounded whatever its size; exactly as many bytes as it held when it
// was opened are embedded. The conversion has written the command's prefix
// line and hands over the path with the local prefix before it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/channel.h"
#include "input/file_losses.h"
#include "rtf/format.h"
#include "rtf/rtf_writer.h"

namespace kap {

// Embeds the picture at `path`: an empty group when it cannot be opened
// (the host is told which file, and why). A file that opened but could not
// be read to its end as it was opened is one of the run's `losses`: the
// document lacks what it held.
void embedPicture(FileChannels& channels, FileLosses& losses, RtfWriter& writer, PictureSize size,
                  const std::string& path);

// The first bytes of a picture file that tell its kind: PNG's eight-byte
// signature, JPEG's start-of-image marker and the marker after it.
inline constexpr std::size_t pictureSignatureLength = 8;

// The kind the first bytes of a file (`size` of them, as many as it has up
// to pictureSignatureLength) show, or none when they are neither.
std::optional<PictureKind> pictureSignature(const unsigned char* head, std::size_t size);

// PNG for a path whose extension is png in any case, JPEG otherwise.
PictureKind pictureType(std::string_view path);

// The extension of a path: after its last ".", unless a "/", "\" or blank
// comes later, the "." starts the path or follows a folder separator; cut at
// the first double quote.
std::string pathExtension(std::string_view path);

}  // namespace kap
