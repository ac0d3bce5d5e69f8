/*
 * Counts lines and decides the encoding in one pass over the window's blocks. The mark comes
 * first: UTF-16 goes to its own counter, a UTF-8 mark settles the encoding, and otherwise a check
 * carried from block to block decides at the end.
 */
#include "input/file_scan.h"

#include <limits>

#include "input/line_scan.h"
#include "input/utf16_lines.h"

namespace kap {

FileScan scanFile(ByteWindow& window, std::string* keep) {
    constexpr std::uint64_t most = std::numeric_limits<std::int32_t>::max();
    FileScan scan;
    if (!hasByte(window)) return scan;
    // A mark is told from the first bytes of the file, whatever the first
    // read returned.
    ensureBytes(window, 3);
    const ByteOrderMark mark = findByteOrderMark(windowData(window), windowAvailable(window));
    window.next += mark.length;
    if (isUtf16(mark.encoding)) {
        if (keep != nullptr) keep->clear();
        scan.encoding = mark.encoding;
        scan.lines = static_cast<std::int32_t>(countLines16(window, mark.encoding == FileEncoding::utf16be, most));
        return scan;
    }
    Utf8Check check;
    const bool decided = mark.encoding == FileEncoding::utf8WithMark;
    std::uint64_t terminators = 0;
    // Starting as LF makes a file that holds only its mark count 0 lines.
    char last = LF;
    while (terminators < most && hasByte(window)) {
        const char* block = windowData(window);
        const std::size_t size = windowAvailable(window);
        // A CR that ended the block before is passed on, so a CR LF split over two blocks counts
        // once.
        terminators += countTerminators(block, size, last == CR);
        if (!decided && check.wellFormed) checkUtf8(check, block, size);
        if (keep != nullptr) keep->append(block, size);
        last = block[size - 1];
        window.next = window.filled;
    }
    const std::uint64_t lines = terminators + (isTerminator(last) ? 0 : 1);
    // The last block may carry the count past `most`; the clamp keeps the cast in range.
    scan.lines = static_cast<std::int32_t>(lines < most ? lines : most);
    scan.encoding = decided ? mark.encoding : isUtf8(check) ? FileEncoding::utf8 : FileEncoding::ansi;
    scan.wellFormedUtf8 = !decided && endsWellFormed(check);
    return scan;
}

}  // namespace kap
