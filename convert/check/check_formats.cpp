/*
 * Turns the result of one check into text for tools, as JSON or as a SARIF log, and runs the check
 * in the format asked for. The text format is handed to runCheck; for the others runCheckIn walks
 * the document once, builds the whole answer as a string and only then gives it to the host. Both
 * builders take the exit code, the summary and the findings from the same CheckResult, so they
 * differ only in layout.
 */
#include "convert/check/check_formats.h"

#include <nlohmann/json.hpp>

#include "convert/path_uri.h"

namespace kap {
namespace {

using Json = nlohmann::ordered_json;

// These two words are also valid SARIF levels, so both formats share them; a change here changes
// both outputs.
std::string severityName(Severity severity) { return severity == Severity::error ? "error" : "warning"; }

// Never throws: a byte that is not UTF-8 is written as U+FFFD.
std::string written(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

// A path as a URI reference: every byte but the unreserved ones and "/"
// escaped, so a blank, a backslash or a colon cannot be read as URI syntax;
// an absolute path as a file URI.
std::string pathUri(std::string_view path) {
    return (!path.empty() && path[0] == '/' ? "file://" : "") + percentEscapedPath(path);
}

// The index is a position in findingKinds(), so it fits the log only while checkSarif lists its
// rules in that same order, skipping none.
std::size_t ruleIndex(std::string_view kind) {
    const auto kinds = findingKinds();
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].name == kind) return i;
    return 0;
}

}  // namespace

// Names are matched exactly, capitals included; on false `format` keeps the value it had.
bool parseCheckFormat(std::string_view name, CheckFormat& format) {
    if (name == "text") format = CheckFormat::text;
    else if (name == "json") format = CheckFormat::json;
    else if (name == "sarif") format = CheckFormat::sarif;
    else return false;
    return true;
}

// The JSON type keeps insertion order, so the order of the assignments is the order of the keys in
// the output.
std::string checkJson(const std::string& sourcePath, const CheckResult& result) {
    const int code = checkExitCode(result);
    Json json;
    json["document"] = sourcePath;
    json["exitCode"] = code;
    json["meaning"] = checkExitMeaning(code);
    json["errors"] = countFindings(result, Severity::error);
    json["warnings"] = countFindings(result, Severity::warning);
    json["summary"] = checkSummary(sourcePath, result);
    // Made an array from the start so that no findings print as []; a default Json would print as
    // null.
    Json findings = Json::array();
    for (const Finding& finding : result.findings) {
        Json one;
        one["path"] = finding.path;
        if (finding.line > 0) one["line"] = finding.line;
        if (finding.line > 0 && finding.column > 0) one["column"] = finding.column;
        if (finding.line > 0 && finding.column > 0 && finding.endColumn > 0) one["endColumn"] = finding.endColumn;
        one["severity"] = severityName(finding.severity);
        one["kind"] = finding.kind;
        one["message"] = finding.text;
        findings.push_back(std::move(one));
    }
    json["findings"] = std::move(findings);
    Json untold = Json::array();
    for (const UntoldFindings& more : result.untold)
        untold.push_back({{"kind", more.kind}, {"severity", severityName(more.severity)}, {"count", more.count}});
    json["untold"] = std::move(untold);
    return written(json);
}

std::string checkSarif(const std::string& sourcePath, const CheckResult& result, std::string_view toolVersion) {
    Json rules = Json::array();
    for (const FindingKindInfo& kind : findingKinds())
        rules.push_back({{"id", kind.name},
                         {"shortDescription", {{"text", kind.about}}},
                         {"defaultConfiguration", {{"level", severityName(kind.severity)}}}});
    Json results = Json::array();
    for (const Finding& finding : result.findings) {
        Json physical = {{"artifactLocation", {{"uri", pathUri(finding.path)}}}};
        if (finding.line > 0) {
            Json region = {{"startLine", finding.line}};
            if (finding.column > 0) region["startColumn"] = finding.column;
            // Stricter than the JSON form: with column 5 and endColumn 5 the JSON has both, but
            // the region here has only its start, as SARIF's end column lies one past the last
            // character.
            if (finding.column > 0 && finding.endColumn > finding.column) region["endColumn"] = finding.endColumn;
            physical["region"] = std::move(region);
        }
        results.push_back({{"ruleId", finding.kind},
                           {"ruleIndex", ruleIndex(finding.kind)},
                           {"level", severityName(finding.severity)},
                           {"message", {{"text", finding.text}}},
                           {"locations", Json::array({{{"physicalLocation", std::move(physical)}}})}});
    }
    Json untold = Json::array();
    for (const UntoldFindings& more : result.untold) untold.push_back({{"ruleId", more.kind}, {"count", more.count}});
    const int code = checkExitCode(result);
    Json run = {{"tool",
                 {{"driver",
                   {{"name", "kap"},
                    {"version", toolVersion},
                    {"rules", std::move(rules)}}}}},
                {"invocations",
                 Json::array({{{"executionSuccessful", true}, {"exitCode", code}}})},
                {"columnKind", "unicodeCodePoints"},
                {"results", std::move(results)},
                {"properties", {{"summary", checkSummary(sourcePath, result)}, {"untold", std::move(untold)}}}};
    Json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                {"version", "2.1.0"},
                {"runs", Json::array({std::move(run)})}};
    return written(log);
}

int runCheckIn(Host& host, const std::string& sourcePath, CheckFormat format, std::string_view toolVersion) {
    // Returns before the check below, since runCheck does its own; otherwise the document would be
    // walked twice.
    if (format == CheckFormat::text) return runCheck(host, sourcePath);
    const CheckResult result = checkDocumentCounted(host, sourcePath);
    const std::string answer =
        format == CheckFormat::json ? checkJson(sourcePath, result) : checkSarif(sourcePath, result, toolVersion);
    return host.showAnswer(answer) ? checkExitCode(result) : 2;
}

}  // namespace kap
