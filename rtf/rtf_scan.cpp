#include "rtf/rtf_scan.h"

namespace kap {

void startRtfLine(RtfLineScan& scan, bool unicode) {
    scan = RtfLineScan{};
    scan.unicode = unicode;
}

void scanRtfPiece(RtfLineScan& scan, std::string_view piece) {
    for (const char c : piece) {
        if (scan.escaped) {
            scan.escaped = false;
            continue;
        }
        if (c == '\\') {
            scan.escaped = true;
        } else if (c == '{') {
            ++scan.depth;
        } else if (c == '}') {
            --scan.depth;
            if (scan.depth < scan.minDepth) scan.minDepth = scan.depth;
        }
    }
}

void endRtfLine(RtfLineScan& scan) { scan.endsInBackslash = scan.escaped; }

}  // namespace kap
