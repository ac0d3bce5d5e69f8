/*
 * Collects findings as a check meets them and turns them into one ordered result at the end.
 * Findings name their file by the number fileNumber gives, so that number also decides where a
 * file stands in the report. keepFinding drops repeats and holds each kind's findings in a heap,
 * which lets it give up the last one in report order cheaply. takeResult merges the kinds and
 * moves the texts out, so it comes once, after the last keepFinding.
 */
#include "convert/check/findings.h"

#include <algorithm>
#include <tuple>

namespace kap {
namespace {

// Where a finding stands in the report.
bool before(const ToldFinding& a, const ToldFinding& b) {
    // `order` differs for every finding kept, so no two tie and the sorted report is the same on
    // each run.
    return std::tie(a.file, a.line, a.order) < std::tie(b.file, b.line, b.order);
}

KindTally& tally(Findings& findings, FindingKind kind) { return findings.kinds[static_cast<std::size_t>(kind)]; }

}  // namespace

std::size_t fileNumber(Findings& findings, const std::string& path) {
    if (auto found = findings.fileNumbers.find(path); found != findings.fileNumbers.end()) return found->second;
    findings.files.push_back(path);
    const std::size_t number = findings.files.size() - 1;
    // The key views the string in the deque, not the caller's `path`, which may be gone later. A
    // deque's push_back leaves its elements in place, so earlier keys stay valid; a vector's could
    // move them.
    findings.fileNumbers.emplace(findings.files.back(), number);
    return number;
}

void keepFinding(Findings& findings, FindingKind kind, std::size_t file, std::int32_t line, std::string text,
                 std::int64_t column, std::int64_t endColumn) {
    KindTally& kept = tally(findings, kind);
    for (const ToldFinding& told : kept.told)
        if (told.file == file && told.line == line && told.column == column && told.text == text) return;
    ToldFinding finding{file, line, findings.found++, column, endColumn, std::move(text)};
    if (kept.told.size() == findingsToldPerKind) {
        // Found later than the last one told, at its place: it comes after.
        if (!before(finding, kept.told.front())) {
            ++kept.untold;
            return;
        }
        std::pop_heap(kept.told.begin(), kept.told.end(), before);
        kept.told.pop_back();
        ++kept.untold;
    }
    kept.told.push_back(std::move(finding));
    std::push_heap(kept.told.begin(), kept.told.end(), before);
}

CheckResult takeResult(Findings& findings) {
    struct Entry {
        ToldFinding* finding;
        FindingKind kind;
    };
    std::vector<Entry> all;
    for (std::size_t k = 0; k < findingKindCount; ++k)
        for (ToldFinding& told : findings.kinds[k].told) all.push_back({&told, static_cast<FindingKind>(k)});
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return before(*a.finding, *b.finding); });
    CheckResult result;
    result.findings.reserve(all.size());
    for (const Entry& entry : all) {
        ToldFinding& told = *entry.finding;
        const FindingKindInfo& info = kindInfo(entry.kind);
        result.findings.push_back({findings.files[told.file], told.line, info.severity, std::move(told.text),
                                   told.column, info.name, told.endColumn});
    }
    for (std::size_t k = 0; k < findingKindCount; ++k) {
        if (findings.kinds[k].untold == 0) continue;
        const FindingKindInfo& info = kindInfo(static_cast<FindingKind>(k));
        result.untold.push_back({info.name, info.severity, findings.kinds[k].untold});
    }
    return result;
}

std::string quoted(std::string_view text) {
    constexpr std::size_t most = 60;
    std::size_t cut = text.size();
    if (text.size() > most) {
        // text[cut] is the first byte left out. If a two-byte character fills bytes 59 and 60,
        // text[60] is a continuation byte, so the cut steps back to 59 and the whole character
        // goes.
        cut = most;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    std::string written(1, '`');
    written.append(text.substr(0, cut)).append(cut < text.size() ? "...`" : "`");
    return written;
}

std::string counted(std::int64_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

std::string because(const HostFailure& failure) {
    return failure.reason.empty() ? std::string() : " (" + failure.reason + ")";
}

}  // namespace kap
