// The browser's way in: one function, convert, over web_run.h. Bytes cross
// as Uint8Array (copied in and out in one step each); names and texts as
// JavaScript strings, which are UTF-8 on this side.
//
//   convert({path, bytes, files: [{path, bytes}], folders: [name]}) →
//     {findings: [{path, line, column, severity, text, formatted}], checkSummary, checkExitCode,
//      exitCode, messages: [{line}], closingLine (the last message's line),
//      refusals, rejected, outputPath, outputName, rtf: Uint8Array}
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>
#include <vector>

#include "web/web_run.h"

namespace kap {
namespace {

using emscripten::val;

std::string bytesOf(const val& array) {
    std::string bytes(array["length"].as<std::size_t>(), '\0');
    val view(emscripten::typed_memory_view(bytes.size(), reinterpret_cast<unsigned char*>(bytes.data())));
    view.call<void>("set", array);
    return bytes;
}

val arrayOf(const std::string& bytes) {
    return val::global("Uint8Array")
        .new_(emscripten::typed_memory_view(bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data())));
}

val textsOf(const std::vector<std::string>& texts) {
    val array = val::array();
    for (const std::string& text : texts) array.call<void>("push", text);
    return array;
}

val findingOf(const Finding& finding) {
    val object = val::object();
    object.set("path", finding.path);
    object.set("line", finding.line);
    // Characters of a UTF-8 line counted from 1, or 0 for the whole line.
    object.set("column", static_cast<double>(finding.column));
    object.set("severity", std::string(finding.severity == Severity::error ? "error" : "warning"));
    object.set("text", finding.text);
    object.set("formatted", formatFinding(finding));
    return object;
}

val convert(const val& input) {
    WebDocument document;
    document.path = input["path"].as<std::string>();
    document.bytes = bytesOf(input["bytes"]);
    const val files = input["files"];
    const std::size_t fileCount = files["length"].as<std::size_t>();
    for (std::size_t i = 0; i < fileCount; ++i)
        document.files.push_back({files[i]["path"].as<std::string>(), bytesOf(files[i]["bytes"])});
    const val folders = input["folders"];
    const std::size_t folderCount = folders["length"].as<std::size_t>();
    for (std::size_t i = 0; i < folderCount; ++i) document.folders.push_back(folders[i].as<std::string>());

    const WebConversion result = convertWebDocument(document);

    val output = val::object();
    val findings = val::array();
    for (const Finding& finding : result.findings) findings.call<void>("push", findingOf(finding));
    output.set("findings", findings);
    output.set("checkSummary", result.checkSummary);
    output.set("checkExitCode", result.checkExitCode);
    output.set("exitCode", result.exitCode);
    val messages = val::array();
    for (const MemoryMessage& message : result.messages) {
        val object = val::object();
        object.set("line", messageLine(message));
        messages.call<void>("push", object);
    }
    output.set("messages", messages);
    output.set("closingLine", result.messages.empty() ? std::string() : messageLine(result.messages.back()));
    output.set("refusals", textsOf(result.refusals));
    output.set("rejected", textsOf(result.rejected));
    output.set("outputPath", result.outputPath);
    output.set("outputName", result.outputPath.substr(result.outputPath.rfind('/') + 1));
    output.set("rtf", arrayOf(result.rtf));
    return output;
}

}  // namespace
}  // namespace kap

EMSCRIPTEN_BINDINGS(kap) { emscripten::function("convert", &kap::convert); }
