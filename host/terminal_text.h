// Text for a terminal: what KAP prints there holds paths and lines a
// document chose, and a control character in them (an escape sequence that
// erases a line, a bell) would act instead of being seen. Each C0 control,
// DEL and C1 control, as a single byte or in UTF-8, is shown as an escape in
// the manner of GNU tools (\a, \b, \t, \n, \v, \f, \r, octal \033 for the
// rest of C0 and \177 for DEL, \x9b for a C1 byte, \xc2\x9b for C1 in
// UTF-8); every other byte, a backslash of a Windows path included, stays as
// it is.
#pragma once

#include <string>
#include <string_view>

namespace kap {

std::string terminalText(std::string_view text);

}  // namespace kap
