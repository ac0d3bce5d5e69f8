// Paths as Windows reads their names, which is plain text work: which paths
// a document names the sandbox refuses before anything is opened, because
// opening them could already reach outside the document's folder or touch
// a device (a serial port answers an open), and which output names Windows
// would turn into another file or a device. The host checks everything else
// on the handle, after the open.
#pragma once

#include <string>
#include <string_view>

namespace kap {

// Why the sandbox refuses a path (UTF-8, as the core gives it) by its name
// alone, or empty text: "an absolute path" (a root, a UNC, \\?\ or \\.\ path,
// or a drive with its root), "a path on a drive" (C:name, relative to
// that drive's current folder), "a stream of a file" (any other colon), "a
// device" (a device name as any of its parts). Empty text is no such path:
// it is merely missing.
std::string_view refusalByName(std::string_view path);

inline bool refusedByName(std::string_view path) { return !refusalByName(path).empty(); }

// A part of a path that Windows takes for a device wherever it stands: CON,
// PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (and COM¹²³, LPT¹²³), CONIN$ and
// CONOUT$, in any case, with any extension and blanks before it ("nul.txt",
// "Con .rtf").
bool isDeviceName(std::string_view part);

// The part of `path` after its last separator (\ or /), or after a drive's
// colon; the whole path when it has neither.
std::string_view lastPart(std::string_view path);

// Why an output at `path` would not reach the file its name says, or empty
// text. Its last part is a device name with more after it ("aux.rtf",
// "nul .txt"): Windows before 11 sends the document to the device. Or a
// part ends in a dot or a blank ("out.rtf.", "out.rtf "): Windows drops
// those, so another file is written than the one named. A bare device name
// ("NUL", "con") is no such path: it names the device, as it always did.
std::string renamedOutput(std::string_view path);

}  // namespace kap
