// Text for a terminal: what KAP prints there holds paths and lines a
// document chose, and a control character in them (an escape sequence that
// erases a line, a bell) would act instead of being seen, while a character
// that turns the text's direction or shows nothing would make it read as
// something else (`kap: gpj.exe` for a file named exe.jpg). Shown as
// escapes, in the manner of GNU tools: each C0 control and DEL (\a, \b,
// \t, \n, \v, \f, \r, octal \033 for the rest of C0 and \177 for DEL); a
// C1 control written in UTF-8 (\xc2\x9b); every byte that is not part of a
// well-formed UTF-8 sequence (strict: no overlong form, no surrogate,
// nothing past U+10FFFF) where a terminal could take it for part of a
// character or a control: 0x80 to 0x9F (\x9b, CSI to a terminal that takes
// 8-bit controls), and any byte of a lead byte's sequence that goes wrong
// (\xe0\x80\x9b, which a lenient reader takes for ESC); and the bidirectional
// controls U+202A to U+202E and U+2066 to U+2069, the invisible U+200B to
// U+200F, U+2060 and U+FEFF, and the separators U+2028 and U+2029 (\u202e).
// Every other byte stays as it is: a backslash of a Windows path, every
// other character, and a byte of an ANSI text from 0xA0 up that stands
// alone (Fu\xdf).
#pragma once

#include <string>
#include <string_view>

namespace kap {

std::string terminalText(std::string_view text);

}  // namespace kap
