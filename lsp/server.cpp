/*
 * Answers an editor's language-server messages about KAP documents. serveLanguage reads one frame
 * at a time and handleMessage checks it and passes it on, as a request that gets a response or as
 * a notification that gets none. Opening, changing and closing a document update its stored text
 * and the overlay's buffers, and analyse then rebuilds the line map, the outline and the published
 * diagnostics. Requests answer from that stored state, with placeOf turning the cursor into a KAP
 * line. The overlay has a single current document path, so lookAt must name the right document
 * before paths are resolved.
 */
#include "lsp/server.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/version.h"
#include "convert/check.h"
#include "convert/keywords.h"
#include "host/channel.h"
#include "host/editor_streams.h"
#include "input/line_reader.h"

namespace kap {
namespace {

using Json = nlohmann::json;

// JSON-RPC's and the protocol's error codes.
constexpr int parseError = -32700;
constexpr int invalidRequest = -32600;
constexpr int methodNotFound = -32601;
constexpr int invalidParams = -32602;
// The answer to a request other than initialize that arrives before it.
constexpr int serverNotInitialized = -32002;

// The protocol's numbers for what the server answers with.
constexpr int logError = 1;
constexpr int logWarning = 2;
constexpr int severityError = 1;
constexpr int severityWarning = 2;
constexpr int completionFile = 17;
constexpr int completionFolder = 19;
constexpr int completionKeyword = 14;
constexpr int symbolFile = 1;
// The protocol has no symbol kind for a heading, so documentSymbols sends headings under this one.
constexpr int symbolString = 15;

// ---- Reading what the client sent, which may be anything -------------------

const Json* member(const Json& object, const char* key) {
    // Params may be an array and nested values may have another type than expected, so a wrong
    // type reads like an absent key. The pointer returned points into `object` and lasts no longer
    // than it.
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> stringAt(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A number written with a fraction, such as 3.0, is no integer here and counts as absent.
std::optional<std::int64_t> integerAt(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
    }
    return std::nullopt;
}

// Half a position is none: both numbers must be there. Their range is not checked here, since
// byteOffset holds negative and overlarge values to the text.
std::optional<EditorPosition> positionAt(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    const auto line = integerAt(*value, "line");
    const auto character = integerAt(*value, "character");
    if (!line || !character) return std::nullopt;
    return EditorPosition{*line, *character};
}

// Invalid UTF-8 (a path's bytes) is sent as U+FFFD rather than not at all.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// ---- Writing -------------------------------------------------------------

void sendJson(LanguageServer& server, const Json& message) {
    // One failed write ends all sending, so a message half handled does not go on writing to a
    // broken stream; the loop in serveLanguage stops on the same flag.
    if (server.lost) return;
    if (!server.send(dumped(message))) server.lost = true;
}

void respond(LanguageServer& server, const Json& id, Json result) {
    sendJson(server, Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void respondError(LanguageServer& server, const Json& id, int code, const std::string& message) {
    sendJson(server, Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// A notification carries no id, so the client sends nothing back and nothing waits for it.
void notify(LanguageServer& server, const char* method, Json params) {
    sendJson(server, Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

void logMessage(LanguageServer& server, int type, const std::string& text) {
    notify(server, "window/logMessage", Json{{"type", type}, {"message", "kap: " + text}});
}

// ---- Places ----------------------------------------------------------------

Json positionJson(EditorPosition position) { return Json{{"line", position.line}, {"character", position.character}}; }

// `from` and `to` are byte offsets and `to` is not included. The document's map must belong to its
// present text, which is why didChange and analyse rebuild it whenever the text changes.
Json rangeJson(const OpenDocument& document, std::size_t from, std::size_t to) {
    return Json{{"start", positionJson(editorPosition(document.text, document.map, from))},
                {"end", positionJson(editorPosition(document.text, document.map, to))}};
}

// KAP's lines `first` to `last`, whole; the document's start for a line it does not have.
Json linesRange(const OpenDocument& document, std::int32_t first, std::int32_t last) {
    const auto count = static_cast<std::int32_t>(document.map.kapStarts.size());
    if (first < 1 || first > count) return rangeJson(document, 0, 0);
    // The check above makes `first` at most `count`, as clamp needs its bounds in order. A `last`
    // before `first` gives the single line `first`.
    last = std::clamp(last, first, count);
    return rangeJson(document, document.map.kapStarts[static_cast<std::size_t>(first) - 1],
                     document.map.kapEnds[static_cast<std::size_t>(last) - 1]);
}

// The place of a finding on KAP's line `line`: from `column` to before
// `endColumn` (characters from 1), or, without an end, the word that starts
// there; the whole line without a column.
Json findingRange(const OpenDocument& document, std::int32_t line, std::int64_t column, std::int64_t endColumn) {
    const auto count = static_cast<std::int32_t>(document.map.kapStarts.size());
    if (line < 1 || line > count) return rangeJson(document, 0, 0);
    // Columns count from 1, so 0 or less means that the finding has no column.
    if (column < 1) return linesRange(document, line, line);
    const std::size_t start = document.map.kapStarts[static_cast<std::size_t>(line) - 1];
    const std::string_view text = kapLine(document.text, document.map, line);
    // Columns are characters, the range is bytes: column 5 starts after the first 4 characters,
    // however many bytes they take. A column past the line's end stops at the end, so `from` is
    // never beyond `text` and the searches below stay within it.
    const std::size_t from = bytesOfCharacters(text, column - 1);
    std::size_t to = from;
    if (endColumn > column) {
        to = bytesOfCharacters(text, endColumn - 1);
    } else if (from < text.size() && text[from] == '\\') {
        // A control word: its letters and the number after them; a control symbol: one character more.
        to = from + 1;
        // Setting bit 0x20 folds capitals onto small letters, so one range test serves both.
        const auto letter = [&](std::size_t i) { return (text[i] | 0x20) >= 'a' && (text[i] | 0x20) <= 'z'; };
        while (to < text.size() && letter(to)) ++to;
        // With no letter after the backslash this is a control symbol. One whole character is
        // taken, not one byte, so that the range does not end inside a UTF-8 sequence. For a
        // control word such as `\fs-24 x` the loops take `fs` and then `-24`, which leaves the
        // range at 6 bytes.
        if (to == from + 1) to += bytesOfCharacters(text.substr(to), 1);
        else
            while (to < text.size() && ((text[to] >= '0' && text[to] <= '9') || text[to] == '-')) ++to;
    } else {
        // Without a later space find returns npos, which min turns into the line's end. When the
        // finding stands on a space itself, the word would be empty, so that one character is
        // marked instead; at the line's end the range stays empty.
        to = std::min(text.find(' ', from), text.size());
        if (to == from) to += bytesOfCharacters(text.substr(from), 1);
    }
    // The offsets so far count from the line's start, while rangeJson wants them from the start of
    // the document.
    return rangeJson(document, start + from, start + to);
}

// ---- The documents -----------------------------------------------------------

OpenDocument* documentOf(LanguageServer& server, const Json& params) {
    const Json* textDocument = member(params, "textDocument");
    if (textDocument == nullptr) return nullptr;
    const auto uri = stringAt(*textDocument, "uri");
    if (!uri) return nullptr;
    // The lookup uses the URI as the client wrote it. The pointer returned leads into
    // server.documents and must not be used after didClose has erased the entry.
    const auto found = server.documents.find(*uri);
    return found == server.documents.end() ? nullptr : &found->second;
}

// The first command that names each path: where a finding about that file is shown.
std::unordered_map<std::string_view, const OutlineCommand*> firstNaming(const Outline& outline) {
    // The keys are views of the outline's own strings and the values point at its commands, so the
    // map must not outlive the outline or a change to it. emplace leaves an entry that is already
    // there, so of two commands with the same path the earlier one stays.
    std::unordered_map<std::string_view, const OutlineCommand*> first;
    for (const OutlineCommand& command : outline.commands)
        if (namesFile(*command.keyword)) first.emplace(command.path, &command);
    return first;
}

// Relies on analyse having set the map, the buffer and the outline first: the ranges need the map,
// checkDocument reads through the overlay's host, and findings about other files are placed by the
// outline.
Json diagnosticsOf(LanguageServer& server, const OpenDocument& document) {
    Json diagnostics = Json::array();
    if (document.tooLarge) {
        diagnostics.push_back(Json{{"range", rangeJson(document, 0, 0)},
                                   {"severity", severityWarning},
                                   {"source", "kap"},
                                   {"message", "the document is larger than the language server takes (" +
                                                   std::to_string(server.largestDocument / (1024 * 1024)) +
                                                   " MiB): it is not checked"}});
        return diagnostics;
    }
    if (document.path.empty()) return diagnostics;
    const std::vector<Finding> findings = checkDocument(server.overlay.host, document.path);
    std::unordered_map<std::string_view, const OutlineCommand*> naming;
    // The table of named files is built only when some finding lies in another file.
    if (std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.path != document.path; }))
        naming = firstNaming(document.outline);
    for (const Finding& finding : findings) {
        // The cap counts what is already in the array, so findings beyond it are left out and the
        // ones checkDocument gave first are kept.
        if (diagnostics.size() >= server.mostDiagnostics) break;
        Json diagnostic;
        std::string message = finding.text;
        if (finding.path == document.path) {
            diagnostic["range"] = findingRange(document, finding.line, finding.column, finding.endColumn);
        } else {
            // A finding in a file the document names stands on the line
            // that names it, and says where in that file it is.
            const auto named = naming.find(finding.path);
            const OutlineCommand* command = named == naming.end() ? nullptr : named->second;
            std::int32_t line = 1;
            if (command != nullptr) line = command->argumentLine != 0 ? command->argumentLine : command->line;
            else if (finding.path == document.outline.outputPath && document.outline.outputArgumentLine != 0)
                line = document.outline.outputArgumentLine;
            diagnostic["range"] = linesRange(document, line, line);
            std::string place = finding.path;
            if (finding.line > 0) place += ":" + std::to_string(finding.line);
            if (finding.line > 0 && finding.column > 0) place += ":" + std::to_string(finding.column);
            message = place + ": " + message;
        }
        diagnostic["severity"] = finding.severity == Severity::error ? severityError : severityWarning;
        diagnostic["source"] = "kap";
        if (!finding.kind.empty()) diagnostic["code"] = std::string(finding.kind);
        diagnostic["message"] = message;
        diagnostics.push_back(std::move(diagnostic));
    }
    return diagnostics;
}

// Sets the document that the overlay works for. analyseNaming moves this from one document to the
// next, so the code that handles a request sets it again and does not rely on what an earlier
// message left.
void lookAt(LanguageServer& server, const OpenDocument& document) {
    server.overlay.documentPath = document.path;
}

// Reads the document again as it now stands and tells the client what the check finds.
void analyse(LanguageServer& server, OpenDocument& document) {
    // The order counts. The map must fit the text before a range is made, and the buffer and the
    // current path must be in place before outlineDocument and then checkDocument read through the
    // overlay's host.
    document.map = mapLines(document.text);
    // Cleared first, so that a document that has become too large, or has no path, does not keep
    // commands and headings of its former text.
    document.outline = {};
    // A text too large to hold is not what other documents should read either.
    if (document.tooLarge && !document.path.empty()) dropBuffer(server.overlay, document.path);
    if (!document.tooLarge && !document.path.empty()) {
        putBuffer(server.overlay, document.path, document.text);
        lookAt(server, document);
        document.outline = outlineDocument(server.overlay.host, document.path);
    }
    // Each publication replaces the client's whole list for that URI, so an empty array is sent as
    // well: it clears the findings that no longer hold.
    Json params{{"uri", document.uri}, {"version", document.version}, {"diagnostics", diagnosticsOf(server, document)}};
    notify(server, "textDocument/publishDiagnostics", std::move(params));
}

// The other open documents that copy in or show `changed`'s file see its new
// text: each is checked again.
void analyseNaming(LanguageServer& server, const std::string& changed) {
    // A document whose URI gives no path cannot be named by another one.
    if (changed.empty()) return;
    for (auto& [uri, other] : server.documents) {
        // The caller has just analysed this document, or, on closing, has erased it.
        if (other.path == changed) continue;
        // Must come before overlayPath below, since each document in the loop is another current
        // document for the overlay.
        lookAt(server, other);
        const auto names = [&](const OutlineCommand& command) {
            return namesFile(*command.keyword) && overlayPath(server.overlay, command.path) == changed;
        };
        // The test uses the outline from the other document's last analysis. Only analyse is
        // called, not analyseNaming, so the check goes one step far and two documents that name
        // each other do not set each other off without end.
        if (std::any_of(other.outline.commands.begin(), other.outline.commands.end(), names)) analyse(server, other);
    }
}

void setText(LanguageServer& server, OpenDocument& document, std::string text) {
    // The size is tested before the text is moved away. The flag is set anew each time, so a later
    // whole text that fits brings the document back to being checked.
    document.tooLarge = text.size() > server.largestDocument;
    document.text = document.tooLarge ? std::string() : std::move(text);
}

void didOpen(LanguageServer& server, const Json& params) {
    const Json* item = member(params, "textDocument");
    const auto uri = item ? stringAt(*item, "uri") : std::nullopt;
    const auto text = item ? stringAt(*item, "text") : std::nullopt;
    if (!uri || !text) return logMessage(server, logError, "didOpen without a document's uri and text");
    // The limit holds for new URIs only; opening one that is already known replaces its text and
    // adds no entry.
    if (server.documents.count(*uri) == 0 && server.documents.size() >= server.mostDocuments)
        return logMessage(server, logWarning,
                          "more than " + std::to_string(server.mostDocuments) + " open documents: " + *uri +
                              " is not checked");
    OpenDocument& document = server.documents[*uri];
    document.uri = *uri;
    document.path = pathOfUri(*uri);
    document.version = integerAt(*item, "version").value_or(0);
    setText(server, document, *text);
    // The document is kept all the same, so later changes to it are followed and keywords can be
    // completed in it, but its outline and its diagnostics stay empty.
    if (document.path.empty()) logMessage(server, logWarning, *uri + " names no file: it is not checked");
    analyse(server, document);
    analyseNaming(server, document.path);
}

void didChange(LanguageServer& server, const Json& params) {
    OpenDocument* document = documentOf(server, params);
    const Json* changes = member(params, "contentChanges");
    if (document == nullptr || changes == nullptr || !changes->is_array())
        return logMessage(server, logError, "didChange of a document that is not open, or without changes");
    // Each change's range refers to the text as the changes before it left it, so they are applied
    // in order and the map is rebuilt after each one. The check itself runs once, after the last.
    for (const Json& change : *changes) {
        const auto text = stringAt(change, "text");
        if (!text) continue;
        const Json* range = member(change, "range");
        const auto start = range ? positionAt(*range, "start") : std::nullopt;
        const auto end = range ? positionAt(*range, "end") : std::nullopt;
        // Without a range that has both ends, the change's text is taken as the whole document.
        // This is also the way out of tooLarge, since changes with a range are passed over in that
        // state.
        if (!start || !end) {
            setText(server, *document, *text);
            document->map = mapLines(document->text);
            continue;
        }
        // A change to a text the server no longer holds cannot be made.
        if (document->tooLarge) continue;
        const std::size_t from = byteOffset(document->text, document->map, *start);
        // An end before the start is raised to the start, which makes the change an insertion and
        // keeps the pieces below from overlapping. Replacing units 1 to 2 of `abc` with `X` joins
        // `a`, `X` and `c`.
        const std::size_t to = std::max(from, byteOffset(document->text, document->map, *end));
        std::string changed = document->text.substr(0, from) + *text + document->text.substr(to);
        setText(server, *document, std::move(changed));
        document->map = mapLines(document->text);
    }
    if (const Json* item = member(params, "textDocument"))
        document->version = integerAt(*item, "version").value_or(document->version);
    analyse(server, *document);
    analyseNaming(server, document->path);
}

void didClose(LanguageServer& server, const Json& params) {
    OpenDocument* document = documentOf(server, params);
    if (document == nullptr) return;
    if (!document->path.empty()) dropBuffer(server.overlay, document->path);
    // The client shows the last list it was sent until another replaces it, so an empty one takes
    // the closed document's findings away.
    notify(server, "textDocument/publishDiagnostics", Json{{"uri", document->uri}, {"diagnostics", Json::array()}});
    // Copied because the erase below destroys the document, and analyseNaming still needs the
    // path. The buffer has been dropped by then, so the other documents are checked without it.
    const std::string path = document->path;
    server.documents.erase(document->uri);
    // What the others read of it is the disk's again.
    analyseNaming(server, path);
}

// ---- What a path opens to ------------------------------------------------------

std::string quoted(const std::string& text) { return "`" + text + "`"; }

// The text follows `does not open: ` in pictureText and fileText. A refusal is told apart from a
// failed opening, and a failure without a reason gets general words.
std::string failureText(const HostFailure& failure) {
    if (failure.refused) return "refused: " + failure.reason;
    return failure.reason.empty() ? "it cannot be opened" : failure.reason;
}

// The first line of the file that holds `marker`, or 0.
std::int32_t firstLineHolding(Host& host, const std::string& path, const std::string& marker) {
    if (marker.empty()) return 0;
    FileChannels channels = makeFileChannels(host);
    LineReader reader = makeLineReader(channels);
    const std::optional<std::int32_t> count = countLines(reader, path);
    std::int32_t found = 0;
    std::string line;
    // When the lines could not be counted, `count` is empty and the loop does not run, so such a
    // file gives 0 just like one without the marker. The search stops at the first hit.
    for (std::int32_t n = 1; count && n <= *count && found == 0; ++n) {
        readLine(reader, path, n, line);
        if (line.find(marker) != std::string::npos) found = n;
    }
    // The reader may leave its channel open after the last line read, and stopping early at a hit
    // makes no difference to that, so it is closed here.
    closeChannel(channels, channels.line);
    return found;
}

std::string pictureText(Host& host, const std::string& path) {
    FileHandle handle;
    if (!host.openFile(path, OpenMode::pictureRead, handle)) return "does not open: " + failureText(host.lastFailure());
    unsigned char head[8] = {};
    std::size_t got = 0;
    // One read may give fewer bytes than asked for, so reading goes on until the 8 bytes are there
    // or the file ends or fails.
    while (got < sizeof head) {
        const std::int64_t n = host.readBlock(handle, reinterpret_cast<char*>(head) + got, sizeof head - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    FileIdentity identity;
    // Asked before the file is closed, because the handle is what identifies it. When it is not
    // known, the size is left out of the text and the rest still stands.
    const bool known = host.fileIdentity(handle, identity);
    host.closeFile(handle);
    static constexpr unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // `got` is tested along with the bytes, so a file too short for a signature is not judged by
    // the zeros that `head` was filled with.
    const char* kind = got == sizeof png && std::memcmp(head, png, sizeof png) == 0 ? "a PNG picture"
                       : got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF
                           ? "a JPEG picture"
                           : "neither a PNG nor a JPEG picture";
    std::string text = std::string("opens: ") + kind;
    if (known) text += ", " + std::to_string(identity.size) + " bytes";
    return text;
}

std::string fileText(LanguageServer& server, const OutlineCommand& command) {
    Host& host = server.overlay.host;
    // A picture is judged by its first bytes; counting its lines would say nothing about it.
    if (command.keyword->action == KeywordAction::picture) return pictureText(host, command.path);
    FileChannels channels = makeFileChannels(host);
    LineReader reader = makeLineReader(channels);
    // An empty count means that the file did not open, and the reason is then taken from the
    // channels that the reader used.
    const std::optional<std::int32_t> count = countLines(reader, command.path);
    if (!count) return "does not open: " + failureText(channels.openFailure);
    std::string text = "opens: " + std::to_string(*count) + (*count == 1 ? " line" : " lines");
    if (command.marked) {
        // The file is read a second time here, through channels of its own, and only for a command
        // that copies marked ranges.
        const std::int32_t first = firstLineHolding(host, command.path, command.marked->startMarker);
        text += "; copies the ranges from a line holding " + quoted(command.marked->startMarker) +
                " to the next holding " + quoted(command.marked->endMarker);
        text += first != 0 ? " (the first starts on line " + std::to_string(first) + ")"
                           : " (no line holds the start marker)";
    }
    return text;
}

// The words finish a sentence that hover begins: "The output: `path`, which may be written."
std::string outputText(LanguageServer& server, const std::string& path) {
    switch (server.overlay.host.outputAccess(path)) {
        case OutputAccess::writable: return "may be written";
        case OutputAccess::folder: return "is a folder: it cannot be written";
        case OutputAccess::noFolder: return "lies in a folder that does not exist";
        case OutputAccess::denied: return "may not be written";
    }
    return {};
}

// ---- Requests --------------------------------------------------------------

struct Place {
    OpenDocument* document = nullptr;
    std::size_t offset = 0;
    // 0 when the cursor is on no line that KAP counts: in an empty text, or after the last
    // terminator.
    std::int32_t line = 0;  // KAP's
    // The byte where `line` starts; it is to be used only while `line` is not 0.
    std::size_t lineStart = 0;
};

std::optional<Place> placeOf(LanguageServer& server, const Json& params) {
    OpenDocument* document = documentOf(server, params);
    const auto position = positionAt(params, "position");
    if (document == nullptr || !position) return std::nullopt;
    Place place;
    place.document = document;
    place.offset = byteOffset(document->text, document->map, *position);
    place.line = kapLineOf(document->map, place.offset);
    // Without lines kapStarts is empty and must not be indexed below.
    if (place.line == 0) return place;
    place.lineStart = document->map.kapStarts[static_cast<std::size_t>(place.line) - 1];
    // Past a line's end (on its terminator) is still that line; past the
    // last line is a new line of its own.
    if (place.offset > document->map.kapEnds[static_cast<std::size_t>(place.line) - 1]) {
        place.line = 0;
    }
    // hover, completion and definition resolve paths once they have the place, so the overlay is
    // pointed at this document here for all three.
    lookAt(server, *document);
    return place;
}

// What a keyword of each kind sets, in one sentence.
const char* kindSentence(KeywordKind kind) {
    switch (kind) {
        case KeywordKind::preset: return "Sets the whole format (font, size, style, colour, alignment) of the blocks after it.";
        case KeywordKind::attribute: return "Sets one attribute of the format of the blocks after it; the rest stays.";
        case KeywordKind::breaking: return "Writes a break; the format stays.";
        case KeywordKind::file: return "The next line is a path, with the `\\local` prefix before it.";
        case KeywordKind::output: return "The next line is the path of the RTF file.";
        case KeywordKind::local: return "The next line is put directly before the paths of the file commands after it.";
    }
    return "";
}

// The result is markdown: the empty lines part its paragraphs, which would otherwise run together.
std::string keywordHover(const Keyword& keyword) {
    std::string text = "**`" + std::string(keyword.text) + "`** (" + std::string(keywordKindName(keyword.kind)) +
                       ")\n\n" + std::string(keyword.meaning) + "\n\n" + kindSentence(keyword.kind);
    if (!keyword.argument.empty()) text += "\n\nThe next line: " + std::string(keyword.argument) + ".";
    return text;
}

Json hover(LanguageServer& server, const Json& params) {
    const std::optional<Place> place = placeOf(server, params);
    if (!place || place->line == 0) return nullptr;
    const OpenDocument& document = *place->document;
    const Outline& outline = document.outline;
    // The command found may own the line as its keyword or as its argument, so the branches below
    // first tell which of the two the cursor is on.
    const OutlineCommand* command = commandAt(outline, place->line);
    std::string text;
    if (command != nullptr && command->line == place->line) {
        text = keywordHover(*command->keyword);
    } else if (place->line == outline.outputArgumentLine) {
        const std::string path = overlayPath(server.overlay, outline.outputPath);
        text = "The output: " + quoted(path) + ", which " + outputText(server, outline.outputPath) + ".";
    } else if (command != nullptr && namesFile(*command->keyword)) {
        // Shows the path as the overlay resolves it, prefix included. fileText opens the file now,
        // so the answer gives its state at the moment of the request and not at the last check.
        text = quoted(overlayPath(server.overlay, command->path)) + " (" + std::string(command->keyword->text) +
               ")\n\n" + fileText(server, *command);
    } else if (command != nullptr && command->keyword->action == KeywordAction::local) {
        text = "The prefix put directly before the paths of `\\include`, `\\diagram` and the pictures after it.";
    } else {
        return nullptr;
    }
    return Json{{"contents", {{"kind", "markdown"}, {"value", text}}},
                {"range", linesRange(document, place->line, place->line)}};
}

Json keywordCompletions(const OpenDocument& document, const Place& place, std::size_t end) {
    Json items = Json::array();
    // The whole list is sent whatever has been typed; the client narrows it by filterText. The
    // edit spans from the line's start to `end`, so the backslash already typed is replaced and
    // not doubled.
    for (const Keyword& keyword : allKeywords()) {
        Json item{{"label", std::string(keyword.text)},
                  {"kind", completionKeyword},
                  {"detail", std::string(keywordKindName(keyword.kind)) +
                                 (keyword.argument.empty() ? "" : ", the next line: " + std::string(keyword.argument))},
                  {"documentation", std::string(keyword.meaning)},
                  {"filterText", std::string(keyword.text)},
                  {"textEdit", {{"range", rangeJson(document, place.lineStart, end)},
                                {"newText", std::string(keyword.text)}}}};
        items.push_back(std::move(item));
    }
    return items;
}

Json pathCompletions(LanguageServer& server, const OpenDocument& document, const OutlineCommand& command,
                     const Place& place) {
    Json items = Json::array();
    // Only what stands before the cursor counts. With the prefix `tables/` and `a/fi` typed,
    // `full` is `tables/a/fi`, the folder to list is `tables/a/` and `partial` is `fi`; the edit
    // replaces just `fi`.
    const std::string typed = document.text.substr(place.lineStart, place.offset - place.lineStart);
    const std::string full = command.localPrefix + typed;
    if (full.find("ts:") != std::string::npos) return items;
    const std::size_t slash = full.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
    const std::string partial = slash == std::string::npos ? full : full.substr(slash + 1);
    // listFolder is not handed the overlay's host, so whether the folder may be listed has to be
    // asked before it is called.
    if (!overlayMayList(server.overlay, folder)) return items;
    // A path without a slash lies in the base folder itself, which is written `.` here since the
    // folder's text is empty.
    std::string listed = overlayPath(server.overlay, folder.empty() ? "." : folder);
    const auto entries = listFolder(listed, server.mostCompletions);
    if (!entries) return items;
    // Only the name being typed is replaced: the folders before it may lie in the prefix.
    const std::size_t typedSlash = typed.rfind('/');
    const std::size_t from = place.lineStart + (typedSlash == std::string::npos ? 0 : typedSlash + 1);
    const Json range = rangeJson(document, from, place.offset);
    for (const FolderEntry& entry : *entries) {
        // Names that begin with a dot are offered only once a dot has been typed. Other names are
        // not compared with `partial`; that is left to the client.
        if (entry.name[0] == '.' && (partial.empty() || partial[0] != '.')) continue;
        const std::string text = entry.folder ? entry.name + "/" : entry.name;
        // sortText puts folders ahead of files: `0src` sorts before `1a.txt`. The slash at the end
        // of a folder's text lets the path be typed on from there.
        items.push_back(Json{{"label", text},
                             {"kind", entry.folder ? completionFolder : completionFile},
                             {"sortText", (entry.folder ? "0" : "1") + entry.name},
                             {"textEdit", {{"range", range}, {"newText", text}}}});
    }
    return items;
}

Json completion(LanguageServer& server, const Json& params) {
    const std::optional<Place> place = placeOf(server, params);
    if (!place) return Json::array();
    const OpenDocument& document = *place->document;
    // The path line of a file command is dealt with first, so that no keywords are offered where a
    // path belongs.
    if (place->line != 0) {
        const OutlineCommand* command = commandAt(document.outline, place->line);
        if (command != nullptr && command->argumentLine == place->line && namesFile(*command->keyword))
            return pathCompletions(server, document, *command, *place);
    }
    // A keyword is a whole line: it is offered while what stands before the
    // cursor could still become one.
    const std::size_t start = place->line != 0 ? place->lineStart : place->offset;
    const std::string_view before = std::string_view(document.text).substr(start, place->offset - start);
    // The test for an empty text comes first because before[0] needs a character. Text longer than
    // the longest keyword, or with a blank in it, can no longer become one.
    if (before.empty() || before[0] != '\\' || before.size() > longestKeyword ||
        before.find_first_of(" \t") != std::string_view::npos)
        return Json::array();
    Place at = *place;
    at.lineStart = start;
    return keywordCompletions(document, at, place->offset);
}

// The target is the line of the first start marker for a command with marked ranges, and the
// file's top otherwise.
Json fileLocation(LanguageServer& server, const OutlineCommand& command) {
    std::int32_t line = 0;
    if (command.marked) line = firstLineHolding(server.overlay.host, command.path, command.marked->startMarker);
    const EditorPosition at{line > 0 ? line - 1 : 0, 0};
    return Json{{"uri", uriOfPath(overlayPath(server.overlay, command.path))},
                {"range", {{"start", positionJson(at)}, {"end", positionJson(at)}}}};
}

Json definition(LanguageServer& server, const Json& params) {
    const std::optional<Place> place = placeOf(server, params);
    if (!place || place->line == 0) return nullptr;
    const Outline& outline = place->document->outline;
    const OutlineCommand* command = commandAt(outline, place->line);
    // Only the line that holds the path leads to the file, not the line of the keyword before it.
    if (command != nullptr && command->argumentLine == place->line && namesFile(*command->keyword) &&
        !command->path.empty())
        return fileLocation(server, *command);
    if (place->line == outline.outputArgumentLine && !outline.outputPath.empty())
        return Json{{"uri", uriOfPath(overlayPath(server.overlay, outline.outputPath))},
                    {"range", {{"start", positionJson({})}, {"end", positionJson({})}}}};
    return nullptr;
}

Json documentLinks(LanguageServer& server, const Json& params) {
    OpenDocument* document = documentOf(server, params);
    Json links = Json::array();
    if (document == nullptr) return links;
    // The links are made with overlayPath, and this request does not go through placeOf, so the
    // current document is set here.
    lookAt(server, *document);
    const Outline& outline = document->outline;
    const auto link = [&](std::int32_t line, const std::string& path) {
        const std::string target = overlayPath(server.overlay, path);
        links.push_back(Json{{"range", linesRange(*document, line, line)},
                             {"target", uriOfPath(target)},
                             {"tooltip", target}});
    };
    // A line of 0 or an empty path means that the output's path has not been written yet, and
    // there is nothing to link.
    if (outline.outputArgumentLine != 0 && !outline.outputPath.empty()) link(outline.outputArgumentLine, outline.outputPath);
    for (const OutlineCommand& command : outline.commands)
        if (namesFile(*command.keyword) && command.argumentLine != 0 && !command.path.empty())
            link(command.argumentLine, command.path);
    return links;
}

Json documentSymbols(LanguageServer& server, const Json& params) {
    OpenDocument* document = documentOf(server, params);
    Json top = Json::array();
    if (document == nullptr) return top;
    const Outline& outline = document->outline;
    const std::int32_t last = std::max<std::int32_t>(outline.lineCount, 1);
    if (outline.outputArgumentLine != 0 && !outline.outputPath.empty()) {
        // The range begins at the output's keyword when there is one and at its path otherwise. It
        // has to enclose selectionRange, the path's line, because the protocol requires that of
        // each symbol.
        const std::int32_t from = outline.outputLine != 0 ? outline.outputLine : outline.outputArgumentLine;
        top.push_back(Json{{"name", outline.outputPath},
                           {"detail", "output"},
                           {"kind", symbolFile},
                           {"range", linesRange(*document, from, outline.outputArgumentLine)},
                           {"selectionRange", linesRange(*document, outline.outputArgumentLine, outline.outputArgumentLine)}});
    }
    // Headings and files in line order; each heading holds what follows it
    // up to the next heading of its level or above, and a file is held by
    // the heading it follows.
    struct Entry {
        int level;  // 1 to 4 for a heading, 5 for a file
        std::int32_t line;
        const OutlineHeading* heading;
        const OutlineCommand* command;
    };
    std::vector<Entry> entries;
    for (const OutlineHeading& heading : outline.headings) entries.push_back({heading.level, heading.line, &heading, nullptr});
    for (const OutlineCommand& command : outline.commands)
        if (namesFile(*command.keyword)) entries.push_back({5, command.line, nullptr, &command});
    // On equal lines the sort keeps the order of insertion, so a heading comes before a file.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.line < b.line; });
    std::vector<std::pair<int, Json*>> open;  // the headings that hold what comes next
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        Json symbol;
        if (entry.heading != nullptr) {
            std::int32_t end = last;
            for (std::size_t j = i + 1; j < entries.size(); ++j)
                if (entries[j].heading != nullptr && entries[j].level <= entry.level) {
                    end = std::max(entries[j].line - 1, entry.line);
                    break;
                }
            // The heading's text line is selected only if it lies within the range just found;
            // otherwise the heading's own line is, so that selectionRange stays inside range.
            const std::int32_t named = entry.heading->textLine != 0 && entry.heading->textLine <= end
                                           ? entry.heading->textLine
                                           : entry.line;
            std::string name = entry.heading->text;
            // The protocol does not allow a blank symbol name, so a heading without text is shown
            // as its command, such as `\h2`.
            if (name.find_first_not_of(" \t") == std::string::npos) name = "\\h" + std::to_string(entry.level);
            symbol = Json{{"name", name},
                          {"detail", "\\h" + std::to_string(entry.level)},
                          {"kind", symbolString},
                          {"range", linesRange(*document, entry.line, end)},
                          {"selectionRange", linesRange(*document, named, named)},
                          {"children", Json::array()}};
        } else {
            const OutlineCommand& command = *entry.command;
            const std::int32_t end = command.argumentLine != 0 ? command.argumentLine : command.line;
            symbol = Json{{"name", command.path.empty() ? std::string(command.keyword->text) : command.path},
                          {"detail", std::string(command.keyword->text)},
                          {"kind", symbolFile},
                          {"range", linesRange(*document, command.line, end)},
                          {"selectionRange", linesRange(*document, end, end)}};
        }
        while (!open.empty() && open.back().first >= entry.level) open.pop_back();
        // Headings of the same or a deeper level have just been popped, so the last one left is
        // the parent. This also keeps the pointers in `open` valid: push_back may move the
        // elements of `into`, but headings in that array have left the stack by now. Files are not
        // pushed, so they hold nothing.
        Json& into = open.empty() ? top : (*open.back().second)["children"];
        into.push_back(std::move(symbol));
        if (entry.heading != nullptr) open.emplace_back(entry.level, &into.back());
    }
    return top;
}

Json initializeResult(LanguageServer& server, const Json& params) {
    std::string root;
    // The folder is looked for in rootUri, then in the first workspace folder, then in rootPath.
    // Each is tried only while `root` is empty, and if none gives a path, the base from
    // setUpLanguageServer stays.
    if (const auto rootUri = stringAt(params, "rootUri")) root = pathOfUri(*rootUri);
    if (root.empty())
        if (const Json* folders = member(params, "workspaceFolders"); folders && folders->is_array() && !folders->empty())
            if (const auto uri = stringAt(folders->front(), "uri")) root = pathOfUri(*uri);
    if (root.empty())
        if (const auto rootPath = stringAt(params, "rootPath"); rootPath && !rootPath->empty() && (*rootPath)[0] == '/')
            root = *rootPath;
    if (!root.empty()) server.overlay.base = root;
    // The setting changes only when the client sends a real boolean; a missing or mistyped option
    // leaves `confined` as it was.
    if (const Json* options = member(params, "initializationOptions"))
        if (const Json* sandbox = member(*options, "sandbox"); sandbox && sandbox->is_boolean())
            server.overlay.confined = sandbox->get<bool>();
    // What is announced here must match what handleRequest and handleNotification take. Sync kind
    // 2 asks for changes by range, whose units didChange reads as UTF-16. A save brings no text,
    // since the server already holds it.
    return Json{
        {"capabilities",
         {{"positionEncoding", "utf-16"},
          {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
          {"hoverProvider", true},
          {"completionProvider", {{"triggerCharacters", {"\\", "/"}}}},
          {"definitionProvider", true},
          {"documentSymbolProvider", true},
          {"documentLinkProvider", {{"resolveProvider", false}}}}},
        {"serverInfo", {{"name", "kap"}, {"version", KAP_VERSION}}}};
}

void handleRequest(LanguageServer& server, const Json& id, const std::string& method, const Json& params) {
    if (method == "initialize") {
        // Tested before the other states, so a second initialize gets this answer even after
        // shutdown.
        if (server.initialized) return respondError(server, id, invalidRequest, "initialize was sent twice");
        server.initialized = true;
        return respond(server, id, initializeResult(server, params));
    }
    if (!server.initialized) return respondError(server, id, serverNotInitialized, "initialize comes first");
    // Once shutdown has been asked for, only the exit notification still has an effect.
    if (server.shutdownAsked) return respondError(server, id, invalidRequest, "the server is shutting down");
    if (method == "shutdown") {
        server.shutdownAsked = true;
        // The protocol wants a null result for shutdown; nullptr becomes JSON's null.
        return respond(server, id, nullptr);
    }
    if (method == "textDocument/hover") return respond(server, id, hover(server, params));
    if (method == "textDocument/completion") return respond(server, id, completion(server, params));
    if (method == "textDocument/definition") return respond(server, id, definition(server, params));
    if (method == "textDocument/documentLink") return respond(server, id, documentLinks(server, params));
    if (method == "textDocument/documentSymbol") return respond(server, id, documentSymbols(server, params));
    respondError(server, id, methodNotFound, "no method " + method);
}

void handleNotification(LanguageServer& server, const std::string& method, const Json& params) {
    // Taken before the state is looked at, so a client can end a server that it never initialized.
    if (method == "exit") {
        server.exited = true;
        return;
    }
    // Before initialize, and after shutdown, notifications are dropped.
    if (!server.initialized || server.shutdownAsked) return;
    if (method == "textDocument/didOpen") return didOpen(server, params);
    if (method == "textDocument/didChange") return didChange(server, params);
    if (method == "textDocument/didClose") return didClose(server, params);
    // The text is the same as after the last change, but files that it names may have changed on
    // disk since, so the document is checked again. Documents that name this one are not, as its
    // buffer has not changed.
    if (method == "textDocument/didSave") {
        if (OpenDocument* document = documentOf(server, params)) analyse(server, *document);
        return;
    }
}

}  // namespace

// Must run before the first message is handled: sendJson calls `send` without testing it, and an
// empty std::function throws. The base given here is what paths start from until initialize names
// another.
void setUpLanguageServer(LanguageServer& server, Host& disk, std::string base,
                         std::function<bool(const std::string& body)> send) {
    setUpOverlayHost(server.overlay, disk);
    server.overlay.base = std::move(base);
    server.send = std::move(send);
}

void handleMessage(LanguageServer& server, std::string_view body) {
    // With exceptions turned off, broken text gives a discarded value instead of a throw, so one
    // bad message does not end the server.
    const Json message = Json::parse(body.begin(), body.end(), nullptr, false);
    // The id of a message that cannot be read is unknown, and JSON-RPC answers with a null id
    // then.
    if (message.is_discarded()) return respondError(server, nullptr, parseError, "the message is no JSON");
    const Json* id = member(message, "id");
    const auto method = stringAt(message, "method");
    // An id that is null or has a fraction is refused. The answer carries a null id, since the one
    // sent cannot be echoed.
    if (id != nullptr && !id->is_string() && !id->is_number_integer() && !id->is_number_unsigned())
        return respondError(server, nullptr, invalidRequest, "a request's id is a number or a string");
    // A message that is no object, such as an array, has neither id nor method and ends up here as
    // well, with an error as its answer.
    if (!method) {
        // A response to a request the server never sends, or nothing at all.
        if (id == nullptr || (!member(message, "result") && !member(message, "error")))
            respondError(server, id != nullptr ? *id : Json(nullptr), invalidRequest, "a message without a method");
        return;
    }
    static const Json none = Json::object();
    const Json* params = member(message, "params");
    // Absent and null params become one empty object, so the handlers can look up members without
    // a test of their own. It is static, so the pointer holds for the whole call.
    if (params == nullptr || params->is_null()) params = &none;
    if (id != nullptr) {
        // Only a request can be answered with an error. A notification with odd params goes on to
        // its handler, which finds no members in them.
        if (!params->is_object() && !params->is_array())
            return respondError(server, *id, invalidParams, "params is an object or an array");
        return handleRequest(server, *id, *method, *params);
    }
    handleNotification(server, *method, *params);
}

int serveLanguage(Host& disk, std::string base, const ReadBytes& read,
                  const std::function<bool(std::string_view bytes)>& write) {
    LanguageServer server;
    // The lambda holds `write` by reference. That works because the server is local to this call
    // and `write` outlives it.
    setUpLanguageServer(server, disk, std::move(base), [&](const std::string& body) { return write(framed(body)); });
    FrameReader reader = makeFrameReader(read);
    // The loop ends on the exit notification, on a failed write or at the end of the input. Each
    // message is handled to its end before the next is read, so the server's state needs no lock.
    while (!server.exited && !server.lost) {
        const Frame frame = nextFrame(reader);
        if (frame.status == FrameStatus::ended) break;
        // A frame that could not be read is reported to the client and reading goes on with the
        // next one.
        if (frame.status == FrameStatus::message) handleMessage(server, frame.body);
        else logMessage(server, logError, frame.problem);
    }
    // The protocol asks for 0 only when shutdown came before the end. Input that ends or a write
    // that fails without it gives 1.
    return server.shutdownAsked ? 0 : 1;
}

int runLanguageServer(Host& disk) {
    // Comes before the first frame is read or written, so that the streams are ready for both.
    prepareEditorStreams();
    return serveLanguage(disk, currentFolder(), readStandardInput, [](std::string_view bytes) {
        return writeStandardOutput(bytes.data(), bytes.size());
    });
}

}  // namespace kap
