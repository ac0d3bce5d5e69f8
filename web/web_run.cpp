/*
 * Lays out the page's folders and files in a new memory host, checks the document there, then
 * converts it on that same host and gathers both outcomes into one result.
 */
#include "web/web_run.h"

#include "convert/conversion_driver.h"

namespace kap {

WebConversion convertWebDocument(const WebDocument& document) {
    WebConversion result;
    MemoryHost memory;
    setUpMemoryHost(memory, {});
    for (const std::string& folder : document.folders)
        if (!addFolder(memory, folder)) result.rejected.push_back(folder);
    // A listed file with exactly the document's path is passed over without being rejected; the
    // document's own bytes take that name below.
    for (const WebFile& file : document.files)
        if (file.path != document.path && !addFile(memory, file.path, file.bytes)) result.rejected.push_back(file.path);
    // A rejection only records the name: the check and the conversion still run, even when the
    // document itself was not placed.
    if (!addFile(memory, document.path, document.bytes)) result.rejected.push_back(document.path);

    CheckResult checked = checkDocumentCounted(memory.host, document.path);
    result.checkExitCode = checkExitCode(checked);
    result.checkSummary = checkSummary(document.path, checked);
    // Moved out last, because the exit code and summary above are worked out from the same result.
    result.findings = std::move(checked.findings);
    // The check's look at the files is not the run's: only the run's own
    // messages and refusals are told.
    memory.messages.clear();
    memory.refusals.clear();

    memory.host.initHost();
    result.exitCode = convertDocument(memory.host, DocumentChoice{true, document.path, false});
    result.messages = std::move(memory.messages);
    result.refusals = std::move(memory.refusals);
    // After several commits the last one is reported; after none, path and bytes stay empty.
    if (!memory.committed.empty()) {
        result.outputPath = memory.committed.back();
        if (const std::string* bytes = fileBytes(memory, result.outputPath)) result.rtf = *bytes;
    }
    return result;
}

std::string messageLine(const MemoryMessage& message) { return message.title + ": " + message.text; }

}  // namespace kap
