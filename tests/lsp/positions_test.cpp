// KAP's lines and characters against the editor's lines and UTF-16 units.
#include "lsp/positions.h"

#include <gtest/gtest.h>

#include <string>

namespace kap {
namespace {

TEST(Positions, CharactersCountInUtf16Units) {
    struct Case {
        std::string bytes;
        std::int64_t units;
    };
    const Case cases[] = {
        {"", 0}, {"abc", 3}, {"Fu\xc3\x9f", 3}, {"\xe2\x82\xac", 1}, {"\xf0\x9f\x98\x80", 2},
        {"a\xf0\x9f\x98\x80" "b", 4}, {"\xff\xfe", 2}, {"\xe2\x82", 2}, {"\xed\xa0\x80", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16Units(c.bytes), c.units) << c.bytes;
}

TEST(Positions, EveryByteOffsetComesBackFromItsEditorPosition) {
    // Each line end KAP knows, and characters of one to four bytes.
    static constexpr char bytes[] = "a\xc3\x9f\r\n\xf0\x9f\x98\x80x\rb\0c\n\ne\xe2\x82\xac";
    const std::string text(bytes, sizeof bytes - 1);
    const LineMap map = mapLines(text);
    ASSERT_EQ(map.kapStarts.size(), 6u);   // NUL ends a line for KAP
    ASSERT_EQ(map.editorStarts.size(), 5u);  // but not for the editor
    for (std::size_t offset = 0; offset <= text.size(); ++offset) {
        // Every place between characters, but between the CR and the LF of a pair.
        const unsigned char byte = offset < text.size() ? static_cast<unsigned char>(text[offset]) : 0;
        if ((byte & 0xC0) == 0x80 || (byte == '\n' && text[offset - 1] == '\r')) continue;
        EXPECT_EQ(byteOffset(text, map, editorPosition(text, map, offset)), offset) << offset;
    }
    EXPECT_EQ(editorPosition(text, map, text.find('x')).character, 2);  // after the pair of the emoji
    EXPECT_EQ(editorPosition(text, map, text.find('c')).line, 2);       // on the editor's line of "b"
    EXPECT_EQ(kapLineOf(map, text.find('c')), 4);
    EXPECT_EQ(kapLine(text, map, 2), "\xf0\x9f\x98\x80x");
    EXPECT_EQ(byteOffset(text, map, {99, 0}), text.size());
    EXPECT_EQ(byteOffset(text, map, {0, 99}), 3u);  // the line's end, before CR LF
}

TEST(Positions, FileUrisAndPathsGoBothWays) {
    const std::string paths[] = {"/a/b.txt", "/with blank/%/ü.txt", "/", "/a+b/c#d?e"};
    for (const std::string& path : paths) EXPECT_EQ(pathOfUri(uriOfPath(path)), path);
    EXPECT_EQ(uriOfPath("/with blank/ü"), "file:///with%20blank/%C3%BC");
    EXPECT_EQ(pathOfUri("file://localhost/x%2fy"), "/x/y");
    EXPECT_EQ(pathOfUri("FILE:///x"), "/x");
    for (const char* other : {"untitled:1", "https://example.org/x", "file://server/share/x", "file:///a%00b", "file:"})
        EXPECT_EQ(pathOfUri(other), "") << other;
}

}  // namespace
}  // namespace kap
