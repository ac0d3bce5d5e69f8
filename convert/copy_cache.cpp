/*
 * Finds or reserves the text made of a kept file, by path and kind, charging the budget before a
 * place is created and refunding it when the file's keeping has changed.
 */
#include "convert/copy_cache.h"

namespace kap {

std::string* madeOfKeptFile(CopyCache& cache, KeptFiles& kept, const std::string& path, const KeptFile& file,
                            const std::string& kind, std::size_t size, bool& made) {
    CopyCache::Made& copies = cache.files[path];
    if (copies.keeping != file.keeping) {
        refundKept(kept, copies.charged);
        copies = CopyCache::Made{file.keeping, {}, 0};
    }
    if (auto copy = copies.kinds.find(kind); copy != copies.kinds.end()) {
        made = true;
        return &copy->second;
    }
    // Testing `size` alone first refuses a huge one before the sum could wrap.
    if (size > kept.budget || !chargeKept(kept, size + kind.size())) return nullptr;
    copies.charged += size + kind.size();
    made = false;
    return &copies.kinds[kind];
}

}  // namespace kap
