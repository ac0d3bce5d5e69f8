/*
 * The floor of KAP's benchmark: the least work each of its documents needs,
 * the anchor that bench/bench.py measures KAP's CPU time against. It is no
 * converter and writes no document a reader should open; it writes as many
 * bytes as KAP does for the benchmark's documents, in the same shape (a
 * prefix line before every paragraph, the line, the paragraph end, the
 * picture digits), and does only what the fastest program that writes them
 * would have to do:
 *
 *   - every input is read once: the document in blocks, an included file or
 *     a picture whole, however often the document names it;
 *   - line ends are found with memchr;
 *   - output goes out in aligned blocks of 256 KiB, into an unnamed file in
 *     the output's folder that is synced, linked under a hidden name,
 *     renamed over the output and followed by a sync of the folder, as KAP
 *     commits its document.
 *
 *   floor text    DOCUMENT OUTPUT        cases 1 and 5: text lines as they are
 *   floor utf8    DOCUMENT OUTPUT        case 6: text lines escaped as \'hh, \uN?
 *   floor include DOCUMENT OUTPUT FILE   case 2: every \include copies FILE
 *   floor picture DOCUMENT OUTPUT FILE   case 3: every picture command writes FILE in hex
 *   floor long    DOCUMENT OUTPUT        case 4: one long line after the \output line
 *
 * It knows of the markup only what these documents hold: a line that starts
 * with a backslash is a command and writes nothing, except the few named
 * below that take the next line as their argument; a line that starts with
 * '#' is a comment. The prefix line has the length of KAP's, which changes
 * only with underlining among the commands the documents use.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum {
    BLOCK = 256 * 1024, /* one write, one read */
    SLACK = 64 * 1024,  /* the most one step lays into the output past a block */
    OVER = 64,          /* room for vector stores beyond what a step keeps */
};

/* ---- the output ---------------------------------------------------------- */

static char out[BLOCK + SLACK + OVER] __attribute__((aligned(4096)));
static size_t used; /* always below BLOCK between steps */
static int output = -1;
static int folder = -1;
static const char* outputName;

static void die(const char* what) {
    fprintf(stderr, "floor: %s: %s\n", what, strerror(errno));
    exit(1);
}

static void writeAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(output, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) die("write");
        data += n;
        size -= (size_t)n;
    }
}

/* A whole block goes out as soon as there is one; what a step laid beyond it
 * (less than SLACK) moves to the front. So every write but the last is one
 * block at a block's offset. */
static void settle(void) {
    if (used < BLOCK) return;
    writeAll(out, BLOCK);
    used -= BLOCK;
    memcpy(out, out + BLOCK, used);
}

/* Any number of bytes, in steps the slack takes. */
static void put(const char* data, size_t size) {
    while (size > 0) {
        const size_t step = size < SLACK ? size : SLACK;
        memcpy(out + used, data, step);
        used += step;
        settle();
        data += step;
        size -= step;
    }
}

#define PUT(literal) put(literal, sizeof literal - 1)

static void openOutput(const char* path) {
    const char* slash = strrchr(path, '/');
    outputName = slash ? slash + 1 : path;
    if (slash) {
        char* dir = strndup(path, (size_t)(slash - path) + 1);
        folder = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        free(dir);
    } else {
        folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder < 0) die("the output's folder");
    output = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (output < 0) die("O_TMPFILE");
}

static void commitOutput(void) {
    writeAll(out, used);
    if (fdatasync(output) != 0) die("fdatasync");
    char self[32];
    char hidden[48];
    snprintf(self, sizeof self, "/proc/self/fd/%d", output);
    snprintf(hidden, sizeof hidden, ".floor-%d", (int)getpid());
    if (linkat(AT_FDCWD, self, folder, hidden, AT_SYMLINK_FOLLOW) != 0) die("linkat");
    if (close(output) != 0) die("close");
    if (renameat(folder, hidden, folder, outputName) != 0) die("renameat");
    if (fsync(folder) != 0) die("fsync of the folder");
    close(folder);
}

/* ---- the document's shape ------------------------------------------------ */

static const char header[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031\r\n\r\n{\\fonttbl\r\n"
    "{\\f1\\fmodern\\fcharset0\\fprq1 Courier New;}\r\n{\\f2\\fswiss\\fcharset0\\fprq2 Arial;}\r\n"
    "{\\f3\\froman\\fcharset0\\fprq2 Times New Roman;}\r\n{\\f4\\fscript\\fcharset0\\fprq2 Monotype Corsiva;}}\r\n"
    "\r\n\\paperw11905\\paperh16838\\deftab283\\margl1701\\margr567\\margt1134\\margb1134\r\n\r\n"
    "{\\colortbl;\r\n\\red0\\green0\\blue0;\r\n\\red255\\green0\\blue0;\r\n\\red0\\green0\\blue255;\r\n"
    "\\red0\\green130\\blue0;\r\n\\red150\\green150\\blue150;}\r\n\r\n";
static const char plainPrefix[] = "\\ulnone\\i0\\b0\\f1\\fs16\\cf1\\ql\r\n";
static const char underlinedPrefix[] = "\\ul\\i0\\b0\\f1\\fs16\\cf1\\ql\r\n";
static const char paragraphEnd[] = "\r\n\\par\r\n";
static const char lineBreak[] = "\r\n\\line\r\n";
static const char pictureHead[] = "{\\pict\\pngblip\\picwgoal8504\\pichgoal6378\r\n";

static const char* prefix = plainPrefix;
static size_t prefixSize = sizeof plainPrefix - 1;

static void setUnderline(int on) {
    prefix = on ? underlinedPrefix : plainPrefix;
    prefixSize = (on ? sizeof underlinedPrefix : sizeof plainPrefix) - 1;
}

static void putPrefix(void) { put(prefix, prefixSize); }

/* A text line as it is: prefix line, text, paragraph end, laid in one step
 * where it fits the slack. */
static void putTextLine(const char* text, size_t size) {
    const size_t total = prefixSize + size + sizeof paragraphEnd - 1;
    if (total > SLACK) {
        putPrefix();
        put(text, size);
        PUT(paragraphEnd);
        return;
    }
    char* at = out + used;
    memcpy(at, prefix, prefixSize);
    memcpy(at + prefixSize, text, size);
    memcpy(at + prefixSize + size, paragraphEnd, sizeof paragraphEnd - 1);
    used += total;
    settle();
}

/* Every line of `text` (each ends in LF), followed by a line break. */
static void putCopiedLines(const char* text, size_t size) {
    const char* end = text + size;
    while (text < end) {
        const char* lf = memchr(text, '\n', (size_t)(end - text));
        const size_t length = (size_t)((lf ? lf : end) - text);
        if (length + sizeof lineBreak > SLACK) {
            put(text, length);
            PUT(lineBreak);
        } else {
            memcpy(out + used, text, length);
            memcpy(out + used + length, lineBreak, sizeof lineBreak - 1);
            used += length + sizeof lineBreak - 1;
            settle();
        }
        text += length + 1;
    }
}

/* ---- text of a UTF-8 file -------------------------------------------------- */

/* The document is taken for UTF-8 as it is read, without a pass of its own
 * to decide: the fastest program would escape on the way and start over,
 * as ANSI, at the first byte that is not UTF-8, which the benchmark's
 * document never has. */

/* What one UTF-16 unit becomes, made the first time it is met: \'hh for a
 * character of code page 1252, else \uN? with N the unit as a signed 16-bit
 * number. `text` is copied whole and `size` of it kept. */
struct Slot {
    char text[15];
    unsigned char size;
};

static struct Slot slots[65536];

/* The characters of code page 1252's bytes 0x80 to 0x9F (0: none). */
static const uint16_t cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

static const struct Slot* slotOf(unsigned unit) {
    struct Slot* slot = &slots[unit];
    if (__builtin_expect(slot->size != 0, 1)) return slot;
    int byte = unit >= 0xA0 && unit <= 0xFF ? (int)unit : 0;
    for (int k = 0; k < 32 && byte == 0; ++k)
        if (cp1252High[k] == unit) byte = 0x80 + k;
    char text[16];
    const int size = byte ? snprintf(text, sizeof text, "\\'%02x", byte)
                          : snprintf(text, sizeof text, "\\u%d ?", (int)(int16_t)unit);
    memcpy(slot->text, text, (size_t)size);
    slot->size = (unsigned char)size;
    return slot;
}

static inline int continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/* `size` bytes of UTF-8 text escaped to `to`; at most 5 bytes for each byte
 * taken, plus OVER for the stores beyond. A byte that starts no well-formed
 * sequence goes out as it is. The text must be readable 16 bytes past its
 * end (the document's block has room there). */
static char* escape(const unsigned char* s, size_t size, char* to) {
    const unsigned char* const end = s + size;
    while (s < end) {
#if defined(__SSE2__)
        /* Sixteen bytes are stored at once; only the part before the first
         * high byte counts. */
        for (;;) {
            const __m128i block = _mm_loadu_si128((const __m128i*)s);
            _mm_storeu_si128((__m128i*)to, block);
            const unsigned mask = (unsigned)_mm_movemask_epi8(block);
            const size_t plain = mask ? (size_t)__builtin_ctz(mask) : 16;
            const size_t left = (size_t)(end - s);
            if (plain >= left) return to + left;
            s += plain;
            to += plain;
            if (mask) break;
        }
#else
        while (s < end && *s < 0x80) *to++ = (char)*s++;
        if (s == end) break;
#endif
        /* A run of non-ASCII characters, each through its slot. */
        do {
            const unsigned lead = s[0];
            const size_t left = (size_t)(end - s);
            unsigned unit;
            if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && continuation(s[1])) {
                unit = ((lead & 0x1Fu) << 6) | (s[1] & 0x3Fu);
                s += 2;
            } else if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && continuation(s[1]) && continuation(s[2]) &&
                       !(lead == 0xE0 && s[1] < 0xA0) && !(lead == 0xED && s[1] > 0x9F)) {
                unit = ((lead & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
                s += 3;
            } else if (lead >= 0xF0 && lead <= 0xF4 && left >= 4 && continuation(s[1]) && continuation(s[2]) &&
                       continuation(s[3]) && !(lead == 0xF0 && s[1] < 0x90) && !(lead == 0xF4 && s[1] > 0x8F)) {
                const unsigned c = ((lead & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) |
                                   (s[3] & 0x3Fu);
                s += 4;
                const struct Slot* high = slotOf(0xD800 + ((c - 0x10000) >> 10));
                memcpy(to, high, 16);
                to += high->size;
                unit = 0xDC00 + ((c - 0x10000) & 0x3FF);
            } else {
                *to++ = (char)*s++;
                continue;
            }
            const struct Slot* slot = slotOf(unit);
            memcpy(to, slot, 16);
            to += slot->size;
        } while (s < end && *s >= 0x80);
    }
    return to;
}

/* A text line of a UTF-8 file, escaped straight into the output. A line too
 * long for the slack goes in pieces cut before a sequence's first byte. */
static void putEscapedLine(const char* text, size_t size) {
    const size_t most = (SLACK - 2 * OVER) / 5;
    putPrefix();
    while (size > 0) {
        size_t piece = size;
        if (piece > most) {
            piece = most;
            while (piece > most - 4 && continuation((unsigned char)text[piece])) --piece;
        }
        used = (size_t)(escape((const unsigned char*)text, piece, out + used) - out);
        settle();
        text += piece;
        size -= piece;
    }
    PUT(paragraphEnd);
}

/* ---- pictures ------------------------------------------------------------ */

static const char hexDigits[] = "0123456789abcdef";

/* `count` bytes as 2 * `count` lower-case hex digits: sixteen at a time by
 * arithmetic on the nibbles (n becomes '0' + n, plus the gap to 'a' above 9). */
static void toHex(const unsigned char* bytes, size_t count, char* digits) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i gap = _mm_set1_epi8('a' - '0' - 10);
    for (; i + 16 <= count; i += 16) {
        const __m128i block = _mm_loadu_si128((const __m128i*)(bytes + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(block, 4), nibble);
        const __m128i low = _mm_and_si128(block, nibble);
        const __m128i h = _mm_add_epi8(_mm_add_epi8(high, zero), _mm_and_si128(_mm_cmpgt_epi8(high, nine), gap));
        const __m128i l = _mm_add_epi8(_mm_add_epi8(low, zero), _mm_and_si128(_mm_cmpgt_epi8(low, nine), gap));
        _mm_storeu_si128((__m128i*)(digits + 2 * i), _mm_unpacklo_epi8(h, l));
        _mm_storeu_si128((__m128i*)(digits + 2 * i + 16), _mm_unpackhi_epi8(h, l));
    }
#endif
    for (; i < count; ++i) {
        digits[2 * i] = hexDigits[bytes[i] >> 4];
        digits[2 * i + 1] = hexDigits[bytes[i] & 15];
    }
}

/* The digits are made straight into the output, up to the end of the block. */
static void putPicture(const unsigned char* bytes, size_t count) {
    putPrefix();
    PUT(pictureHead);
    while (count > 0) {
        size_t piece = (BLOCK - used + 1) / 2;
        if (piece > count) piece = count;
        toHex(bytes, piece, out + used);
        used += 2 * piece;
        settle();
        bytes += piece;
        count -= piece;
    }
    PUT("}\r\n \r\n");
}

/* ---- the inputs ------------------------------------------------------------ */

static char* readWhole(const char* path, size_t* size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) die(path);
    char* data = malloc((size_t)info.st_size + OVER);
    if (!data) die("malloc");
    size_t have = 0;
    for (;;) {
        const ssize_t n = read(fd, data + have, (size_t)info.st_size - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) die(path);
        if (n == 0) break;
        have += (size_t)n;
    }
    close(fd);
    *size = have;
    return data;
}

static ssize_t readSome(int fd, char* data, size_t size) {
    for (;;) {
        const ssize_t n = read(fd, data, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

enum Mode { TEXT, UTF8, INCLUDE, PICTURE, LONG };

struct Run {
    enum Mode mode;
    const char* file; /* the included file or the picture, read once */
    size_t fileSize;
    char* marked; /* the lines of the file's marked ranges, markers taken out */
    size_t markedSize;
    int argumentOf; /* the last line was a command that takes the next */
};

static int lineIs(const char* line, size_t size, const char* word) {
    return strlen(word) == size && memcmp(line, word, size) == 0;
}

/* `line` without every occurrence of the markers, appended at `to`. */
static size_t withoutMarkers(const char* line, size_t size, const char* start, const char* end, char* to) {
    const size_t startSize = strlen(start);
    const size_t endSize = strlen(end);
    size_t n = 0;
    for (size_t i = 0; i < size;) {
        if (startSize && i + startSize <= size && memcmp(line + i, start, startSize) == 0) {
            i += startSize;
        } else if (endSize && i + endSize <= size && memcmp(line + i, end, endSize) == 0) {
            i += endSize;
        } else {
            to[n++] = line[i++];
        }
    }
    return n;
}

/* The marked ranges of the file for `argument` (PATH ts:START te:END), found
 * once: the benchmark names one file with one pair of markers. */
static void findMarkedRanges(struct Run* run, const char* argument, size_t size) {
    char* spec = strndup(argument, size);
    char* start = strstr(spec, "ts:");
    char* end = strstr(spec, "te:");
    if (!start || !end) {
        errno = EINVAL;
        die("marked include");
    }
    start += 3;
    end += 3;
    char* blank = strchr(start, ' ');
    if (blank) *blank = 0;
    run->marked = malloc(run->fileSize + 1);
    run->markedSize = 0;
    int inside = 0;
    const char* text = run->file;
    const char* const last = text + run->fileSize;
    while (text < last) {
        const char* lf = memchr(text, '\n', (size_t)(last - text));
        const size_t length = (size_t)((lf ? lf : last) - text);
        const int opens = memmem(text, length, start, strlen(start)) != NULL;
        const int closes = memmem(text, length, end, strlen(end)) != NULL;
        if (opens) inside = 1;
        if (inside) {
            run->markedSize += withoutMarkers(text, length, start, end, run->marked + run->markedSize);
            run->marked[run->markedSize++] = '\n';
        }
        if (closes) inside = 0;
        text += length + 1;
    }
    free(spec);
}

/* One line of the document. */
static void takeLine(struct Run* run, const char* line, size_t size) {
    if (run->argumentOf) {
        const int command = run->argumentOf;
        run->argumentOf = 0;
        if (command == 'i' && run->mode == INCLUDE) {
            putPrefix();
            if (memmem(line, size, "ts:", 3) == NULL) {
                putCopiedLines(run->file, run->fileSize);
            } else {
                if (!run->marked) findMarkedRanges(run, line, size);
                putCopiedLines(run->marked, run->markedSize);
            }
        } else if (command == 'p' && run->mode == PICTURE) {
            putPicture((const unsigned char*)run->file, run->fileSize);
        }
        return;
    }
    if (size > 0 && line[0] == '#') return;
    if (size > 0 && line[0] == '\\') {
        if (lineIs(line, size, "\\include"))
            run->argumentOf = 'i';
        else if (lineIs(line, size, "\\bigpic") || lineIs(line, size, "\\midpic") || lineIs(line, size, "\\minipic"))
            run->argumentOf = 'p';
        else if (lineIs(line, size, "\\output") || lineIs(line, size, "\\local") || lineIs(line, size, "\\diagram"))
            run->argumentOf = 'a';
        else if (lineIs(line, size, "\\underline"))
            setUnderline(1);
        else if (lineIs(line, size, "\\nounderline") || (size == 3 && line[1] == 'h') ||
                 lineIs(line, size, "\\standard"))
            setUnderline(0);
        return;
    }
    if (run->mode == UTF8)
        putEscapedLine(line, size);
    else
        putTextLine(line, size);
}

static char in[2 * BLOCK + OVER];

/* The document in blocks, line by line; a line is kept whole across a
 * block's end (the benchmark's lines, but case 4's, are short). */
static void takeDocument(struct Run* run, int fd) {
    size_t have = 0;
    size_t at = 0;
    for (;;) {
        const ssize_t n = readSome(fd, in + have, sizeof in - OVER - have);
        if (n < 0) die("read");
        have += (size_t)n;
        for (;;) {
            const char* lf = memchr(in + at, '\n', have - at);
            if (!lf) break;
            takeLine(run, in + at, (size_t)(lf - (in + at)));
            at = (size_t)(lf - in) + 1;
        }
        if (n == 0) {
            if (at < have) takeLine(run, in + at, have - at);
            return;
        }
        memmove(in, in + at, have - at);
        have -= at;
        at = 0;
        if (have == sizeof in - OVER) {
            errno = EFBIG;
            die("a line longer than the block (that is the long mode)");
        }
    }
}

/* Case 4: after the \output line and its argument, one line, read straight
 * into the output. */
static void takeLongLine(int fd) {
    ssize_t n = readSome(fd, in, BLOCK);
    if (n < 0) die("read");
    const char* first = memchr(in, '\n', (size_t)n);
    const char* second = first ? memchr(first + 1, '\n', (size_t)(in + n - first - 1)) : NULL;
    if (!second) {
        errno = EINVAL;
        die("no \\output line and path");
    }
    putPrefix();
    const char* rest = second + 1;
    const char* lf = memchr(rest, '\n', (size_t)(in + n - rest));
    put(rest, (size_t)((lf ? lf : in + n) - rest));
    while (!lf) {
        n = readSome(fd, out + used, BLOCK - used);
        if (n < 0) die("read");
        if (n == 0) break;
        lf = memchr(out + used, '\n', (size_t)n);
        used = lf ? (size_t)(lf - out) : used + (size_t)n;
        settle();
    }
    PUT(paragraphEnd);
}

int main(int argc, char** argv) {
    static const char* const modes[] = {"text", "utf8", "include", "picture", "long"};
    struct Run run = {0};
    int mode = -1;
    for (int k = 0; argc >= 4 && k < 5; ++k)
        if (strcmp(argv[1], modes[k]) == 0) mode = k;
    const int needsFile = mode == INCLUDE || mode == PICTURE;
    if (mode < 0 || argc != 4 + needsFile) {
        fprintf(stderr, "usage: floor text|utf8|long DOCUMENT OUTPUT\n"
                        "       floor include|picture DOCUMENT OUTPUT FILE\n");
        return 2;
    }
    run.mode = (enum Mode)mode;
    if (needsFile) run.file = readWhole(argv[4], &run.fileSize);
    const int document = open(argv[2], O_RDONLY | O_CLOEXEC);
    if (document < 0) die(argv[2]);
    openOutput(argv[3]);
    PUT(header);
    if (run.mode == LONG)
        takeLongLine(document);
    else
        takeDocument(&run, document);
    close(document);
    PUT("}\r\n");
    commitOutput();
    return 0;
}
