// "\minipic", "\midpic" and "\bigpic": a JPEG or PNG file embedded in the
// document at one of three preset sizes. The file is streamed, so memory
// stays bounded whatever its size; exactly as many bytes as it held when it
// was opened are embedded. The conversion has written the command's prefix
// line and hands over the path with the local prefix before it.
#pragma once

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

// PNG for a path whose extension is png in any case, JPEG otherwise.
PictureKind pictureType(std::string_view path);

// The extension of a path: after its last ".", unless a "/", "\" or blank
// comes later, the "." starts the path or follows a folder separator; cut at
// the first double quote.
std::string pathExtension(std::string_view path);

}  // namespace kap
