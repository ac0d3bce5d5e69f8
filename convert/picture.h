// "\minipic", "\midpic" and "\bigpic": a JPEG or PNG file embedded as
// lowercase hexadecimal in an RTF picture group, at one of three preset
// sizes (7.5, 11 and 15 cm wide, 4:3). The file is streamed, so memory
// stays bounded whatever its size; exactly as many bytes as it held when it
// was opened are embedded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kap {

struct ConversionDriver;

enum class PictureSize { mini, mid, big };

// The text behind the picture kind in the head line, e.g.
// "blip\picwgoal4252\pichgoal3189 " (mini and mid end with a blank, big not).
std::string_view goalText(PictureSize size);

// The command on line n; its argument is line n + 1, and the loop goes on with n + 2.
void embedPicture(ConversionDriver& driver, PictureSize size, std::int64_t n);

// "png" for a path whose extension is png in any case, "jpeg" otherwise.
std::string pictureType(std::string_view path);

// The extension of a path: after its last ".", unless a "/", "\" or blank
// comes later, the "." starts the path or follows a folder separator; cut at
// the first double quote.
std::string pathExtension(std::string_view path);

// Two lowercase hexadecimal digits, the high digit first.
std::string byteToHex(unsigned char byte);

}  // namespace kap
