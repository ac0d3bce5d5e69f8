#include "convert/picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/conversion_driver.h"

namespace kap {
namespace {

constexpr std::size_t blockSize = 64 * 1024;

constexpr std::array<char, 512> makeHexTable() {
    constexpr char digits[] = "0123456789abcdef";
    std::array<char, 512> table{};
    for (std::size_t i = 0; i < 256; ++i) {
        table[2 * i] = digits[i >> 4];
        table[2 * i + 1] = digits[i & 15];
    }
    return table;
}

constexpr std::array<char, 512> hexTable = makeHexTable();

// `count` bytes as 2 * `count` digits. Sixteen bytes at a time where the
// processor has the instructions (the same digits as the table, computed:
// a nibble n becomes '0' + n, plus the gap to 'a' when n > 9); the table
// does the rest.
void toHex(const char* bytes, std::size_t count, char* digits) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i gap = _mm_set1_epi8('a' - '0' - 10);
    auto ascii = [&](__m128i n) {
        return _mm_add_epi8(_mm_add_epi8(n, zero), _mm_and_si128(_mm_cmpgt_epi8(n, nine), gap));
    };
    for (; i + 16 <= count; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i high = ascii(_mm_and_si128(_mm_srli_epi16(block, 4), nibble));
        const __m128i low = ascii(_mm_and_si128(block, nibble));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 2 * i), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 2 * i + 16), _mm_unpackhi_epi8(high, low));
    }
#endif
    for (; i < count; ++i) std::memcpy(digits + 2 * i, &hexTable[2 * static_cast<unsigned char>(bytes[i])], 2);
}

// Every byte of the open picture as two digits, block by block: as many bytes
// as the file held when it was opened, so a file that grows meanwhile cannot
// keep the run going. Bytes that cannot be read (a failed read, or a file cut
// shorter meanwhile) are written as "00".
void writeDigits(ConversionDriver& driver) {
    FileChannels& channels = driver.channels;
    std::uint64_t remaining = channels.picture.identity.size;
    std::vector<char> bytes(blockSize);
    std::string digits(2 * blockSize, '\0');
    while (remaining > 0) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, blockSize));
        std::int64_t got = readChannel(channels, channels.picture, bytes.data(), wanted);
        if (got <= 0) break;
        const auto count = static_cast<std::size_t>(got);
        toHex(bytes.data(), count, digits.data());
        writeText(driver.writer, std::string_view(digits.data(), 2 * count));
        remaining -= count;
    }
    if (remaining == 0) return;
    std::fill(digits.begin(), digits.end(), '0');
    while (remaining > 0) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, blockSize));
        writeText(driver.writer, std::string_view(digits.data(), 2 * count));
        remaining -= count;
    }
}

}  // namespace

std::string_view goalText(PictureSize size) {
    switch (size) {
        case PictureSize::mini: return "blip\\picwgoal4252\\pichgoal3189 ";
        case PictureSize::mid: return "blip\\picwgoal6236\\pichgoal4677 ";
        case PictureSize::big: return "blip\\picwgoal8504\\pichgoal6378";
    }
    return {};
}

std::string pathExtension(std::string_view path) {
    std::size_t i = path.size();
    while (i > 0) {
        char c = path[i - 1];
        if (c == '.' || c == '/' || c == '\\' || c == ' ') break;
        --i;
    }
    if (i == 0) return {};  // no stop character at all
    const std::size_t stop = i - 1;
    if (path[stop] != '.' || stop == 0) return {};
    if (path[stop - 1] == '/' || path[stop - 1] == '\\') return {};
    std::string_view extension = path.substr(stop + 1);
    return std::string(extension.substr(0, extension.find('"')));
}

std::string pictureType(std::string_view path) {
    std::string extension = pathExtension(path);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == "png" ? "png" : "jpeg";
}

std::string byteToHex(unsigned char byte) { return std::string(&hexTable[2 * byte], 2); }

void embedPicture(ConversionDriver& driver, PictureSize size, std::int64_t n) {
    writeFormatPrefix(driver.writer, driver.currentFormat);
    const std::string path = takeArgumentPath(driver, n);
    std::string head = "{\\pict\\" + pictureType(path);
    head += goalText(size);
    writeLine(driver.writer, head);
    // Fails for the source and the output, which the run itself holds: the
    // picture group then stays empty.
    FileChannels& channels = driver.channels;
    if (openChannel(channels, channels.picture, path)) writeDigits(driver);
    writeLine(driver.writer, "}");
    writeLine(driver.writer, " ");
    closeChannel(channels, channels.picture);
}

}  // namespace kap
