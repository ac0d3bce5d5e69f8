// Lines that only look like a keyword: the keyword a text line differs from
// by blanks around it, the case of its letters or one character after it.
// Beside the keyword table, which says what a keyword is exactly.
#pragma once

#include <string>
#include <string_view>

#include "convert/keywords.h"

namespace kap {

// The keyword `line` looks like, or null, with how it differs ("blanks
// around it, the case differs"). A character after it that makes other RTF
// of it (a brace, a backslash, a letter after a keyword's last letter as in
// `\pard`) is taken as meant.
const Keyword* lookalikeKeyword(std::string_view line, std::string& how);

}  // namespace kap
