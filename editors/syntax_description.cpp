// Writes the markup's syntax description, made from the keyword table, as
// JSON on standard output: every keyword with its kind, its argument, what
// that argument is to an editor and its meaning. The editors' syntax files
// (Vim, the TextMate grammar, the page's editor) are generated from this at
// build time (editors/generate.py), so the keywords are listed by hand
// nowhere else.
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

// What the argument line is to an editor, which colours each differently:
// "path", "marked path" (a path or `path ts:START te:END`), "output path",
// "prefix", or empty for a keyword that takes none.
std::string_view argumentKind(const kap::Keyword& keyword) {
    switch (keyword.action) {
        case kap::KeywordAction::include: return "marked path";
        case kap::KeywordAction::diagram:
        case kap::KeywordAction::picture: return "path";
        case kap::KeywordAction::output: return "output path";
        case kap::KeywordAction::local: return "prefix";
        case kap::KeywordAction::style:
        case kap::KeywordAction::tab:
        case kap::KeywordAction::lineBreak:
        case kap::KeywordAction::pageBreak:
        case kap::KeywordAction::paragraphEnd: return "";
    }
    return "";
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
        out += ", \"argumentKind\": ";
        appendJsonString(out, argumentKind(keyword));
        out += ", \"meaning\": ";
        appendJsonString(out, keyword.meaning);
        out += "}";
    }
    out += "\n  ]\n}\n";
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
