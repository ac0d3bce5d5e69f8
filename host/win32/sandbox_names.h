// The part of the Windows sandbox that is plain text work: which paths a
// document names are refused before anything is opened, because opening
// them could already reach outside the document's folder or touch a device
// (a serial port answers an open). The host checks everything else on the
// handle, after the open.
#pragma once

#include <string_view>

namespace kap {

// True for a path (UTF-8, as the core gives it) that is absolute (a root, a
// drive, a UNC, \\?\ or \\.\ path), holds a colon (a path relative to
// another drive's current folder, or a stream of a file), or has a device
// name as any of its parts. Empty text is no such path: it is merely missing.
bool refusedByName(std::string_view path);

// A part of a path that Windows takes for a device wherever it stands: CON,
// PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (and COM¹²³, LPT¹²³), CONIN$ and
// CONOUT$, in any case, with any extension and blanks before it ("nul.txt",
// "Con .rtf").
bool isDeviceName(std::string_view part);

}  // namespace kap
