// Writes the markup's syntax description, made from the keyword table, as
// JSON on standard output: every keyword with its kind, its argument and
// its meaning. The editors' syntax files (Vim, the TextMate grammar, the
// page's editor) are generated from this at build time, so the keywords are
// listed by hand nowhere else.
#include <cstdio>
#include <string>
#include <string_view>

#include "convert/keywords.h"

namespace {

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += c; break;
        }
    }
    out += '"';
}

}  // namespace

int main() {
    std::string out = "{\n  \"keywords\": [\n";
    bool first = true;
    for (const kap::Keyword& keyword : kap::allKeywords()) {
        if (!first) out += ",\n";
        first = false;
        out += "    {\"text\": ";
        appendJsonString(out, keyword.text);
        out += ", \"kind\": ";
        appendJsonString(out, kap::keywordKindName(keyword.kind));
        out += ", \"argument\": ";
        appendJsonString(out, keyword.argument);
        out += ", \"meaning\": ";
        appendJsonString(out, keyword.meaning);
        out += "}";
    }
    out += "\n  ]\n}\n";
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
