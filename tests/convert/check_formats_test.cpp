// --check's forms for tools: the JSON document and the SARIF log hold the
// same findings as the text, with their places, kinds and counts.
#include "convert/check/check_formats.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_host.h"

namespace kap {
namespace {

using Json = nlohmann::json;

// The fields run path, line, severity, message, column, kind and end column, where a 0 for a line
// or column means it is not known. Each finding brings one difficulty for the writers: a column
// range, a path with a blank and a letter beyond ASCII, a raw byte E9 under an absolute path, and
// a finding with no line. The last list holds findings that were only counted: 250 more of one
// kind.
const CheckResult sample = {
    {{"doc.txt", 3, Severity::warning, "`\\Users` is no RTF control word", 14, "unknown-control-word", 20},
     {"a b/\xC3\xBC.txt", 2, Severity::warning, "the line opens 1 group", 0, "unclosed-group", 0},
     {"/abs/C:\\x.txt", 1, Severity::warning, "ANSI \xE9 byte", 0, "not-utf8", 0},
     {"doc.txt", 0, Severity::error, "could not read the document to its end", 0, "document-read-failed", 0}},
    {{"unknown-control-word", Severity::warning, 250}}};

TEST(CheckFormats, TheJsonDocumentHoldsEveryFindingAndTheCounts) {
    const Json json = Json::parse(checkJson("doc.txt", sample));
    EXPECT_EQ(json["document"], "doc.txt");
    // The one error decides the exit code, however many warnings stand beside it.
    EXPECT_EQ(json["exitCode"], 2);
    EXPECT_EQ(json["meaning"], checkExitMeaning(2));
    EXPECT_EQ(json["errors"], 1);
    // Three warnings are listed and 250 are only counted, so the total is 253 although the array
    // below holds four findings.
    EXPECT_EQ(json["warnings"], 253);
    EXPECT_EQ(json["summary"], checkSummary("doc.txt", sample));
    ASSERT_EQ(json["findings"].size(), 4u);
    // The end column is the one after the last character: `\Users` is 6 characters long and starts
    // at 14, so it ends before 20.
    EXPECT_EQ(json["findings"][0],
              Json::parse(R"({"path": "doc.txt", "line": 3, "column": 14, "endColumn": 20, "severity": "warning",
                              "kind": "unknown-control-word", "message": "`\\Users` is no RTF control word"})"));
    // What is not known is left out, not written as 0.
    EXPECT_FALSE(json["findings"][1].contains("column"));
    EXPECT_FALSE(json["findings"][1].contains("endColumn"));
    EXPECT_FALSE(json["findings"][3].contains("line"));
    EXPECT_EQ(json["findings"][3]["severity"], "error");
    // A byte that is not UTF-8 cannot stand in JSON.
    EXPECT_EQ(json["findings"][2]["message"], "ANSI \xEF\xBF\xBD byte");
    EXPECT_EQ(json["untold"], Json::parse(R"([{"kind": "unknown-control-word", "severity": "warning", "count": 250}])"));
}

TEST(CheckFormats, TheSarifLogHasARulePerKindAndAResultPerFinding) {
    const Json log = Json::parse(checkSarif("doc.txt", sample, "1.2.3"));
    EXPECT_EQ(log["version"], "2.1.0");
    ASSERT_EQ(log["runs"].size(), 1u);
    const Json& run = log["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "kap");
    EXPECT_EQ(run["tool"]["driver"]["version"], "1.2.3");
    EXPECT_EQ(run["columnKind"], "unicodeCodePoints");
    const Json& rules = run["tool"]["driver"]["rules"];
    ASSERT_EQ(rules.size(), findingKinds().size());
    // The rules must keep the order of findingKinds(), since each result points at its rule by
    // index as well as by name.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i]["id"], findingKinds()[i].name);
        EXPECT_EQ(rules[i]["defaultConfiguration"]["level"],
                  findingKinds()[i].severity == Severity::error ? "error" : "warning");
    }
    const Json& results = run["results"];
    ASSERT_EQ(results.size(), sample.findings.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Json& result = results[i];
        EXPECT_EQ(result["ruleId"], sample.findings[i].kind);
        EXPECT_EQ(rules[result["ruleIndex"].get<std::size_t>()]["id"], result["ruleId"]);
        // Only the first four characters are compared, because the third message holds the byte E9
        // from its sixth character on and comes back changed; `ANSI` before it is untouched.
        EXPECT_EQ(result["message"]["text"].get<std::string>().substr(0, 4), sample.findings[i].text.substr(0, 4));
    }
    const auto location = [&](std::size_t i) { return results[i]["locations"][0]["physicalLocation"]; };
    EXPECT_EQ(location(0), Json::parse(R"({"artifactLocation": {"uri": "doc.txt"},
                                           "region": {"startLine": 3, "startColumn": 14, "endColumn": 20}})"));
    // The blank and both UTF-8 bytes of the letter are percent-escaped, while the slash stays a
    // separator.
    EXPECT_EQ(location(1)["artifactLocation"]["uri"], "a%20b/%C3%BC.txt");
    EXPECT_EQ(location(1)["region"], Json::parse(R"({"startLine": 2})"));
    // An absolute path becomes a file URI, in which the colon and the backslash are escaped, so
    // the backslash is part of the name and no separator.
    EXPECT_EQ(location(2)["artifactLocation"]["uri"], "file:///abs/C%3A%5Cx.txt");
    // A finding about a whole file has no region.
    EXPECT_FALSE(location(3).contains("region"));
    EXPECT_EQ(results[3]["level"], "error");
    EXPECT_EQ(run["invocations"][0]["exitCode"], 2);
    // Here a count names its rule by `ruleId` and carries no severity, unlike the JSON document's
    // list.
    EXPECT_EQ(run["properties"]["untold"], Json::parse(R"([{"ruleId": "unknown-control-word", "count": 250}])"));
}

// The forms for tools are the answer of the run (standard output), with the
// text form's exit code; the host is told no findings then.
TEST(CheckFormats, EachFormIsTheRunsAnswerWithTheSameExitCode) {
    test::TempDir dir;
    test::InFolder inside(dir.path);
    test::writeFile("doc.txt", test::crlfLines({"\\output", "out.rtf", "text {"}));
    for (const CheckFormat format : {CheckFormat::json, CheckFormat::sarif}) {
        test::TestHost testHost;
        test::setUpTestHost(testHost, {});
        std::string answer;
        // The pieces are joined, so the parse below fails if anything besides the one document was
        // sent as answer.
        testHost.host.showAnswer = [&](const std::string& text) {
            answer += text;
            return true;
        };
        EXPECT_EQ(runCheckIn(testHost.host, "doc.txt", format, "1.0"), 1);
        EXPECT_TRUE(testHost.findings.empty());
        const Json json = Json::parse(answer);
        EXPECT_EQ(format == CheckFormat::json ? json["findings"].size() : json["runs"][0]["results"].size(), 2u);
        // An answer that cannot be written is an error of the run.
        testHost.host.showAnswer = [](const std::string&) { return false; };
        // The document is the same as before, so only the failed answer can raise the code from 1
        // to 2.
        EXPECT_EQ(runCheckIn(testHost.host, "doc.txt", format, "1.0"), 2);
    }
}

}  // namespace
}  // namespace kap
