// The RTF made of kept files: a file copied again and again (included,
// listed) is written the same way each time, so what the conversion made of
// it the first time is kept beside it, by kind (its whole lines, its marked
// ranges of given markers), while the reader keeps the same file. It is the
// conversion's, and charged against the reader's budget for kept bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "input/kept_files.h"

namespace kap {

struct CopyCache {
    struct Made {
        std::uint64_t keeping = 0;  // the keeping of the file it was made of
        std::map<std::string, std::string> kinds;
        std::size_t charged = 0;
    };
    std::unordered_map<std::string, Made> files;
};

// The place of what is made of the kept file at `path` under `kind`, with
// `made` telling whether it was made before; null when the budget cannot
// take `size` more bytes (what it will take). A new place is filled by the
// caller before the next count. What was made of an earlier keeping of the
// path is given up.
std::string* madeOfKeptFile(CopyCache& cache, KeptFiles& kept, const std::string& path, const KeptFile& file,
                            const std::string& kind, std::size_t size, bool& made);

}  // namespace kap
