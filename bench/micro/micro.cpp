// The UTF-8 check and the escaper on mixed UTF-8 text: the lines of the
// benchmark's case 6 (German, Greek, Chinese, emoji), about 5 MB; the
// escaper also on prose that is mostly ASCII (case 1's lines, each with a
// German word at its end). The check takes the text in 64 KiB blocks, as the
// line reader does; the escaper takes it a line at a time, as the writer
// does. Each gives bytes of text per nanosecond of CPU time
// ("bytes_per_ns").
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "input/text_encoding.h"
#include "rtf/rtf_text.h"

namespace {

const char* const mixedWords[] = {
    "Grüße", "aus", "Köln", "–", "5", "€", "für", "Straßenbahn", "und", "Brötchen", "·", "Καλημέρα", "κόσμε,",
    "ευχαριστώ", "·", "你好世界，谢谢", "·", "😀", "🎉", "👍", "·", "déjà", "vu", "«", "naïve", "»", "½", "¾",
};

// bench.py's mixed_line.
std::string mixedLine(int i) {
    constexpr int count = static_cast<int>(std::size(mixedWords));
    std::string line = "Absatz " + std::to_string(i) + ":";
    for (int k : {1, 3, 7, 11, 13}) {
        line += ' ';
        line += mixedWords[(i * k) % count];
    }
    return line + ".";
}

const char* const proseWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "while",
                                  "every", "page", "of", "the", "manual", "keeps", "its", "format", "and", "its",
                                  "numbers", "line", "after", "line"};

// bench.py's text_line, and a word beyond ASCII.
std::string proseLine(int i) {
    constexpr int count = static_cast<int>(std::size(proseWords));
    return "Paragraph " + std::to_string(i) + ": " + proseWords[i % count] + " " + proseWords[(i * 7) % count] + " " +
           proseWords[(i * 13) % count] + ", and then the text goes on to its end. Grüße.";
}

struct Text {
    std::vector<std::string> lines;
    std::string whole;
};

Text makeText(std::string (*line)(int)) {
    Text t;
    for (int i = 0; i < 100000; ++i) {
        t.lines.push_back(line(i));
        t.whole += t.lines.back();
        t.whole += '\n';
    }
    return t;
}

const Text& mixedText() {
    static const Text text = makeText(mixedLine);
    return text;
}

const Text& proseText() {
    static const Text text = makeText(proseLine);
    return text;
}

void setRate(benchmark::State& state, std::size_t bytes) {
    state.counters["bytes_per_ns"] = benchmark::Counter(static_cast<double>(bytes) * 1e-9 *
                                                            static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}

template <class Check>
void checkBlocks(benchmark::State& state, Check check) {
    const std::string& whole = mixedText().whole;
    constexpr std::size_t block = 64 * 1024;
    for (auto _ : state) {
        kap::Utf8Check state8;
        for (std::size_t at = 0; at < whole.size(); at += block)
            check(state8, whole.data() + at, std::min(block, whole.size() - at));
        benchmark::DoNotOptimize(kap::isUtf8(state8));
    }
    setRate(state, whole.size());
}

void Utf8Check(benchmark::State& state) { checkBlocks(state, kap::checkUtf8); }
BENCHMARK(Utf8Check);

template <class Escape>
void escapeLines(benchmark::State& state, Escape escape, const Text& text = mixedText()) {
    std::vector<char> out(kap::escapedCapacity(4096));
    for (auto _ : state) {
        std::size_t written = 0;
        for (const std::string& line : text.lines) written += escape(line, out.data());
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    setRate(state, text.whole.size() - text.lines.size());
}

void Escape(benchmark::State& state) { escapeLines(state, kap::escapeRtfText); }
BENCHMARK(Escape);

void EscapeProse(benchmark::State& state) { escapeLines(state, kap::escapeRtfText, proseText()); }
BENCHMARK(EscapeProse);

#if defined(KAP_MICRO_FORMS)
const bool formsRegistered = [] {
    for (const kap::Utf8CheckForm& form : kap::utf8CheckForms())
        benchmark::RegisterBenchmark((std::string("Utf8Check/") + form.name).c_str(),
                                     [form](benchmark::State& state) { checkBlocks(state, form.check); });
    for (const kap::EscapeForm& form : kap::escapeForms()) {
        benchmark::RegisterBenchmark((std::string("Escape/") + form.name).c_str(),
                                     [form](benchmark::State& state) { escapeLines(state, form.escape); });
        benchmark::RegisterBenchmark((std::string("EscapeProse/") + form.name).c_str(), [form](benchmark::State& state) {
            escapeLines(state, form.escape, proseText());
        });
    }
    return true;
}();
#endif

}  // namespace

BENCHMARK_MAIN();
