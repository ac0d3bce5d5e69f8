#include "host/terminal_text.h"

namespace kap {
namespace {

constexpr char digits[] = "0123456789abcdef";

void appendHex(std::string& out, unsigned char byte) {
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

void appendControl(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\v': out += "\\v"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: break;
    }
    out += '\\';
    out += static_cast<char>('0' + ((byte >> 6) & 7));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

unsigned char byteAt(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `i`, or 0: the shortest
// form of a character, no surrogate, nothing past U+10FFFF. Only the second
// byte's range differs from lead to lead.
std::size_t wellFormedAt(std::string_view text, std::size_t i) {
    const unsigned char lead = byteAt(text, i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0 || i + length > text.size()) return 0;
    if (byteAt(text, i + 1) < low || byteAt(text, i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!continuation(byteAt(text, i + k))) return 0;
    return length;
}

// How many bytes a lenient reader takes for one character at the lead byte
// at `i`: the lead and the continuation bytes after it, as many as the lead
// announces (up to the five of the oldest forms).
std::size_t leniencyAt(std::string_view text, std::size_t i) {
    const unsigned char lead = byteAt(text, i);
    const std::size_t announced = lead >= 0xFC ? 5 : lead >= 0xF8 ? 4 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    std::size_t length = 1;
    while (length <= announced && i + length < text.size() && continuation(byteAt(text, i + length))) ++length;
    return length;
}

char32_t decode(std::string_view sequence) {
    const unsigned char lead = static_cast<unsigned char>(sequence[0]);
    char32_t c = sequence.size() == 2 ? lead & 0x1F : sequence.size() == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < sequence.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3F);
    return c;
}

// Characters that act on how the text around them reads or show nothing.
bool deceptive(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || (c >= 0x200B && c <= 0x200F) ||
           c == 0x2060 || c == 0xFEFF || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string terminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = byteAt(text, i);
        if (byte < 0x20 || byte == 0x7F) {
            appendControl(out, byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        if (const std::size_t length = wellFormedAt(text, i); length > 0) {
            const std::string_view sequence = text.substr(i, length);
            const char32_t c = decode(sequence);
            i += length;
            if (c < 0xA0) {
                for (const char part : sequence) appendHex(out, static_cast<unsigned char>(part));
            } else if (deceptive(c)) {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 15];
            } else {
                out.append(sequence);
            }
            continue;
        }
        // A lead byte whose continuation goes wrong: every byte a lenient
        // reader would take with it is shown, so no overlong ESC or CSI, no
        // surrogate and nothing past U+10FFFF reaches it.
        if (byte >= 0xC0) {
            if (const std::size_t length = leniencyAt(text, i); length > 1) {
                for (std::size_t k = 0; k < length; ++k) appendHex(out, byteAt(text, i + k));
                i += length;
                continue;
            }
        }
        // A byte on its own: a C1 control, or a byte of an ANSI text, which stays.
        if (byte < 0xA0)
            appendHex(out, byte);
        else
            out += static_cast<char>(byte);
        ++i;
    }
    return out;
}

}  // namespace kap
