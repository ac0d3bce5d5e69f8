/*
 * Keeps `used` equal to the kept bytes plus the charges not yet refunded, the sum that is held
 * against the budget.
 */
#include "input/kept_files.h"

namespace kap {

void keepFile(KeptFiles& kept, const std::string& path, std::string bytes, FileEncoding encoding) {
    // Gives back an older keeping's bytes first, or the path would be charged twice.
    forgetFile(kept, path);
    kept.used += bytes.size();
    kept.files[path] = KeptFile{std::move(bytes), encoding, ++kept.keepings};
}

void forgetFile(KeptFiles& kept, const std::string& path) {
    auto found = kept.files.find(path);
    if (found == kept.files.end()) return;
    kept.used -= found->second.bytes.size();
    kept.files.erase(found);
}

bool chargeKept(KeptFiles& kept, std::size_t size) {
    // Subtracting avoids a sum that could wrap for a huge `size`.
    if (size > kept.budget - kept.used) return false;
    kept.used += size;
    return true;
}

void refundKept(KeptFiles& kept, std::size_t size) { kept.used -= size; }

}  // namespace kap
