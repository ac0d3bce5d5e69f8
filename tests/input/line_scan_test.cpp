// The three forms of the terminator scans hold to each other on the same
// bytes: every terminator at every offset, CR LF pairs split anywhere, and
// random mixtures, at sizes around every vector width.
#include "input/line_scan.h"

#include <gtest/gtest.h>

#include <random>

namespace kap {
namespace {

// The rule itself, byte by byte.
std::size_t findByRule(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == 0 || bytes[i] == 10 || bytes[i] == 13) return i;
    return bytes.size();
}

std::uint64_t countByRule(const std::string& bytes, bool afterCR) {
    std::uint64_t count = 0;
    char before = afterCR ? 13 : 'x';
    for (char c : bytes) {
        if (c == 0 || c == 13 || (c == 10 && before != 13)) ++count;
        before = c;
    }
    return count;
}

TEST(LineScan, EveryFormAgreesWithTheRule) {
    const std::vector<ScanForm> forms = scanForms();
    ASSERT_GE(forms.size(), 1u);
    std::mt19937 random(5);
    const char alphabet[] = {'a', '\t', 11, 12, 14, '\xff', '\x8a', '\x8d'};
    for (std::size_t size = 0; size < 100; ++size) {
        for (int round = 0; round < 40; ++round) {
            std::string bytes(size, 'a');
            for (char& c : bytes) c = alphabet[random() % std::size(alphabet)];
            // A few terminators of each kind, some of them in CR LF pairs.
            const int terminators = static_cast<int>(random() % 4);
            for (int t = 0; t < terminators && size > 0; ++t) {
                const std::size_t at = random() % size;
                const char kinds[] = {0, 10, 13};
                bytes[at] = kinds[random() % 3];
                if (bytes[at] == 13 && at + 1 < size && random() % 2) bytes[at + 1] = 10;
            }
            const bool afterCR = random() % 2 == 0;
            for (const ScanForm& form : forms) {
                ASSERT_EQ(form.find(bytes.data(), bytes.size()), findByRule(bytes)) << form.name << " size " << size;
                ASSERT_EQ(form.count(bytes.data(), bytes.size(), afterCR), countByRule(bytes, afterCR))
                    << form.name << " size " << size;
            }
        }
    }
}

// The inline search every line goes through: its own blocks up to 128
// bytes, the wide forms past them. Each kind of terminator at every offset,
// behind bytes of 13 or less that are none (tab, 11, 12), which pass the
// first comparison of a block and not the second.
TEST(LineScan, TheInlineSearchFindsEveryOffset) {
    const char fillers[] = {'a', '\t', 11, 12, '\x8d'};
    for (std::size_t size = 0; size < 300; ++size) {
        for (const char filler : fillers) {
            std::string bytes(size, filler);
            ASSERT_EQ(findTerminator(bytes.data(), bytes.size()), size) << "size " << size;
            for (std::size_t at = 0; at < size; ++at) {
                for (const char terminator : {'\0', '\n', '\r'}) {
                    bytes[at] = terminator;
                    ASSERT_EQ(findTerminator(bytes.data(), bytes.size()), at) << "size " << size << " at " << at;
                    bytes[at] = filler;
                }
            }
        }
    }
}

TEST(LineScan, LongBlocksWithTerminatorsEverywhere) {
    // Enough bytes that the vector forms fold their counters many times.
    std::mt19937 random(9);
    std::string bytes(300000, 'x');
    for (char& c : bytes) {
        const unsigned r = random() % 16;
        c = r == 0 ? '\n' : r == 1 ? '\r' : r == 2 ? '\0' : static_cast<char>('a' + r);
    }
    for (const ScanForm& form : scanForms()) {
        EXPECT_EQ(form.count(bytes.data(), bytes.size(), false), countByRule(bytes, false)) << form.name;
        for (std::size_t from : {0u, 1u, 31u, 32u, 33u, 1000u}) {
            const std::string tail(bytes.size() - from, 'q');
            EXPECT_EQ(form.find(tail.data(), tail.size()), tail.size()) << form.name;
        }
    }
}

}  // namespace
}  // namespace kap
