#include "convert/conversion_driver.h"

#include <limits>
#include <string_view>

#include "convert/inclusion.h"
#include "convert/picture.h"

namespace kap {
namespace {

enum class Keyword {
    none,
    local, output,
    h1, h2, h3, h4, standard, subscript, quote, note,
    tab, line, include, diagram,
    font1, font2, font3, font4,
    bold, italic, underline, nobold, noitalic, nounderline,
    left, right, center, distributed, justified,
    color1, color2, color3, color4, color5,
    sizeUp, sizeUpTwo, sizeDown, sizeDownTwo,
    minipic, midpic, bigpic,
    page, par,
};

struct KeywordEntry {
    std::string_view text;
    Keyword keyword;
};

// In the order the keywords are tested; each test is equality of the whole line.
constexpr KeywordEntry keywords[] = {
    {"\\local", Keyword::local},         {"\\output", Keyword::output},
    {"\\h1", Keyword::h1},               {"\\h2", Keyword::h2},
    {"\\h3", Keyword::h3},               {"\\h4", Keyword::h4},
    {"\\standard", Keyword::standard},   {"\\subscript", Keyword::subscript},
    {"\\quote", Keyword::quote},         {"\\note", Keyword::note},
    {"\\tab", Keyword::tab},             {"\\line", Keyword::line},
    {"\\include", Keyword::include},     {"\\diagram", Keyword::diagram},
    {"\\font1", Keyword::font1},         {"\\font2", Keyword::font2},
    {"\\font3", Keyword::font3},         {"\\font4", Keyword::font4},
    {"\\bold", Keyword::bold},           {"\\italic", Keyword::italic},
    {"\\underline", Keyword::underline}, {"\\nobold", Keyword::nobold},
    {"\\noitalic", Keyword::noitalic},   {"\\nounderline", Keyword::nounderline},
    {"\\left", Keyword::left},           {"\\right", Keyword::right},
    {"\\center", Keyword::center},       {"\\distributed", Keyword::distributed},
    {"\\justified", Keyword::justified}, {"\\color1", Keyword::color1},
    {"\\color2", Keyword::color2},       {"\\color3", Keyword::color3},
    {"\\color4", Keyword::color4},       {"\\color5", Keyword::color5},
    {"\\size+", Keyword::sizeUp},        {"\\size++", Keyword::sizeUpTwo},
    {"\\size-", Keyword::sizeDown},      {"\\size--", Keyword::sizeDownTwo},
    {"\\minipic", Keyword::minipic},     {"\\midpic", Keyword::midpic},
    {"\\bigpic", Keyword::bigpic},       {"\\page", Keyword::page},
    {"\\par", Keyword::par},
};

Keyword findKeyword(const std::string& line) {
    if (line.empty() || line[0] != '\\') return Keyword::none;
    for (const KeywordEntry& entry : keywords)
        if (line == entry.text) return entry.keyword;
    return Keyword::none;
}

std::string readSourceLine(ConversionDriver& driver, std::int64_t n) {
    if (n > std::numeric_limits<std::int32_t>::max()) return {};
    return readLine(driver.lineReader, driver.sourcePath, static_cast<std::int32_t>(n));
}

// The format prefix line of the current format, made again only after a
// command: nothing but a command changes the format, and most text lines
// follow other text lines.
struct PrefixLine {
    std::string text;
    bool current = false;
};

void visitLine(ConversionDriver& driver, PrefixLine& prefix) {
    const std::int64_t n = driver.lineIndex;
    const Keyword keyword = findKeyword(driver.lineText);
    if (keyword == Keyword::none) {
        if (!prefix.current) {
            prefix.text = formatPrefix(driver.currentFormat);
            prefix.current = true;
        }
        writeParagraph(driver.writer, prefix.text, driver.lineText);
        return;
    }
    prefix.current = false;
    switch (keyword) {
        case Keyword::local:
            driver.localPrefix = readSourceLine(driver, n + 1);
            driver.lineIndex = n + 1;
            break;
        case Keyword::output:
            // Already taken as the output path before the loop.
            driver.lineIndex = n + 1;
            break;
        case Keyword::tab: writeText(driver.writer, "\\tab"); break;
        case Keyword::line: writeLine(driver.writer, "\\line"); break;
        case Keyword::page: writeLine(driver.writer, "\\page"); break;
        case Keyword::par: writeLine(driver.writer, "\\par"); break;
        case Keyword::include: includeFile(driver, n); break;
        case Keyword::diagram: listDiagram(driver, n); break;
        case Keyword::minipic: embedPicture(driver, PictureSize::mini, n); break;
        case Keyword::midpic: embedPicture(driver, PictureSize::mid, n); break;
        case Keyword::bigpic: embedPicture(driver, PictureSize::big, n); break;
        default:
            // Every other keyword is a style command.
            applyStyleCommand(driver.currentFormat, driver.lineText);
            break;
    }
}

}  // namespace

void initDriver(ConversionDriver& driver, Host& host) {
    driver.host = &host;
    driver.channels = makeFileChannels(host);
    driver.lineReader = makeLineReader(driver.channels);
    driver.writer = makeRtfWriter(driver.channels);
}

std::string findOutputPath(ConversionDriver& driver) {
    std::int32_t k = findLine(driver.lineReader, driver.sourcePath, "\\output", 1, driver.lineCount);
    return readSourceLine(driver, std::int64_t{k} + 1);
}

std::string takeArgumentPath(ConversionDriver& driver, std::int64_t n) {
    std::string path = driver.localPrefix + readSourceLine(driver, n + 1);
    driver.lineIndex = n + 1;
    return path;
}

int run(Host& host) {
    ConversionDriver driver;
    initDriver(driver, host);
    host.initHost();

    const std::string tag = releaseTag;
    CommandLine commandLine = host.commandLineArguments();
    bool chosen = true;
    if (commandLine.count != 0) {
        for (std::int32_t i = 0; i < commandLine.count; ++i) driver.sourcePath += argument(commandLine, i);
    } else {
        driver.sourcePath = host.selectSourceFile("KAP " + tag + " - Select file: ", "C:\\", "*.*");
        chosen = !driver.sourcePath.empty();
    }

    bool written = true;
    if (!chosen) {
        driver.outputPath = "Sorry, no file processing done.";
    } else {
        driver.lineCount = countLines(driver.lineReader, driver.sourcePath);
        driver.outputPath = findOutputPath(driver);
        open(driver.writer, driver.outputPath);
        writeHeader(driver.writer);
        PrefixLine prefix;
        for (driver.lineIndex = 1; driver.lineIndex <= driver.lineCount; ++driver.lineIndex) {
            readLine(driver.lineReader, driver.sourcePath, static_cast<std::int32_t>(driver.lineIndex),
                     driver.lineText);
            if (!driver.lineText.empty() && driver.lineText[0] == '#') continue;
            visitLine(driver, prefix);
        }
        finish(driver.writer);
        // A failed read leaves the document without what could not be read.
        written = outputWritten(driver.writer) && !driver.channels.readFailed;
    }
    closeAllChannels(driver.channels);

    host.showMessage("KAP " + tag + " terminated",
                     driver.outputPath + (written ? " processed!" : " could not be written!"));
    return written ? 0 : 1;
}

}  // namespace kap
