// The parts of the open-file dialog that are plain text work: where it
// starts (initial directory and file name, from the default path) and the
// filter it is given. The Windows host fills the dialog's record from these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kap {

// The dialog's path buffer: the longest path the system takes (32,767 wide
// characters) and its NUL. The manifest declares long paths, so a pick past
// the old 260 must come back whole, not as a cancel.
inline constexpr std::size_t pathBufferSize = 32768;

// How the dialog behaves: Explorer's form (0x80000); only a file that exists
// may be chosen (0x1000), in a folder that exists (0x800), so a name typed
// by mistake is said in the dialog instead of ending the run as a document
// that cannot be counted; the current directory stays where it was (0x8),
// so relative paths in the document mean what they meant before the user
// browsed; no read-only box (0x4).
inline constexpr unsigned long dialogFlags = 0x8180C;

struct DialogStart {
    // False only without a default path; then the dialog picks its own folder.
    bool hasInitialDirectory = false;
    std::string initialDirectory;
    // At most pathBufferSize - 1 bytes (so no more wide characters); empty
    // unless it is a plain file name.
    std::string fileName;
};

// Splits at the last backslash that is not the first byte: the folder before
// it, the file name after it. Without such a backslash the whole path is the
// file name and the folder is empty text. An empty default path counts as
// none. For "C:\" this gives the folder "C:" and no file name.
DialogStart splitDefaultPath(const std::string& defaultPath);

// True for a non-empty name without control bytes (below 32) and without any
// of  " * / : < > ? \ |  — a name that can stand alone in the dialog's field.
bool isPlainFileName(std::string_view name);

// The pattern with every "|" turned into NUL, then three NULs: its own
// terminator and the empty text that ends the list of display/pattern pairs.
// "*.*" becomes the display text "*.*" with an empty pattern.
std::string buildFilter(const std::string& pattern);

}  // namespace kap
