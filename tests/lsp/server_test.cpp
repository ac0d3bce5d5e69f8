// The language server as a client meets it: every request in a whole
// conversation over the base protocol, on real files in a fresh folder,
// with the document's unsaved text in the editor's buffer.
#include "lsp/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "convert/keywords.h"
#include "lsp/framing.h"
#include "lsp/positions.h"
#include "support/program_run.h"
#include "support/test_host.h"

namespace kap {
namespace {

using Json = nlohmann::json;
using test::TempDir;
using test::writeFile;

// A whole conversation: the messages sent, in order, then what the server answered.
struct Conversation {
    // Notifications and responses stand here together, in the order the server wrote them, so a
    // test can check the order within one kind.
    std::vector<Json> answers;
    // Keeps -1 until serveLanguage returns, so a value that was never set cannot pass for one of
    // the exit codes 0 or 1 that the tests expect.
    int exitCode = -1;

    // The response to request `id`.
    Json response(int id) const {
        // Error responses to unreadable messages carry a null id, which equals no number, so they
        // are never taken for the answer to a request.
        for (const Json& answer : answers)
            if (answer.contains("id") && answer["id"] == id) return answer;
        // Becomes a JSON null, so a test can state that a request got no answer by comparing the
        // whole response with nullptr, as is done for a request sent after exit.
        return nullptr;
    }
    // Every notification of `method`, in order.
    std::vector<Json> notifications(const std::string& method) const {
        std::vector<Json> found;
        // Responses have no method member; the default of an empty string keeps them out without a
        // separate test for the key.
        for (const Json& answer : answers)
            if (answer.value("method", "") == method) found.push_back(answer["params"]);
        return found;
    }
};

// Runs the server in this process on a prepared input, and reads its output only after it has
// returned. Nothing is sent in reaction to an answer, so every request must be written in advance.
// `cut` caps the bytes handed over per read, which lets a test split headers and bodies at
// arbitrary places.
Conversation talk(const std::string& base, const std::string& bytes, std::size_t cut = 4096) {
    static char name[] = "kap";
    // Laid out like the arguments of main: one name and a closing null pointer, with the count of
    // 1 passed beside it.
    char* argv[] = {name, nullptr};
    Host disk = platformHost(1, argv);
    auto position = std::make_shared<std::size_t>(0);
    std::string written;
    Conversation conversation;
    conversation.exitCode = serveLanguage(
        disk, base,
        [&](char* data, std::size_t size) -> std::int64_t {
            // With 30 bytes, a cut of 13 and a larger buffer, the reads give 13, 13, 4 and then 0.
            // The 0 repeats on every later call and stands for the end of the input.
            const std::size_t take = std::min({size, cut, bytes.size() - *position});
            std::copy_n(bytes.data() + *position, take, data);
            *position += take;
            return static_cast<std::int64_t>(take);
        },
        [&](std::string_view out) {
            // Output is only collected here. One write need not be one message, so the frames are
            // separated afterwards from the whole text.
            written += out;
            return true;
        });
    std::size_t at = 0;
    // Reads the collected output back through the project's own frame reader. `at` and `written`
    // are captured by reference and must outlive the reader, which they do as locals declared
    // before it.
    FrameReader reader = makeFrameReader([&](char* data, std::size_t size) -> std::int64_t {
        const std::size_t take = std::min(size, written.size() - at);
        std::copy_n(written.data() + at, take, data);
        at += take;
        return static_cast<std::int64_t>(take);
    });
    // Goes on past a bad frame, so that one framing mistake is reported without hiding the
    // messages after it; only the end of the output stops the loop.
    for (Frame frame = nextFrame(reader); frame.status != FrameStatus::ended; frame = nextFrame(reader)) {
        EXPECT_EQ(frame.status, FrameStatus::message) << "the server's own framing";
        // The last argument turns exceptions off: a body that is not JSON gives a discarded value,
        // which the next check reports together with the body's text.
        Json message = Json::parse(frame.body, nullptr, false);
        EXPECT_FALSE(message.is_discarded()) << frame.body;
        conversation.answers.push_back(std::move(message));
    }
    return conversation;
}

// The id must be unique within a conversation, because Conversation::response returns the first
// answer that carries it. The helpers take 1 for initialize and 900 for shutdown. Passing nullptr
// sends "params": null instead of an empty object.
std::string request(int id, const std::string& method, Json params = Json::object()) {
    return framed(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}.dump());
}

// Without an id the message asks for no response; its effect shows only in notifications or in
// later answers.
std::string notification(const std::string& method, Json params = Json::object()) {
    return framed(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}.dump());
}

// Both numbers count from 0, and the character counts UTF-16 units, as the server announces in its
// answer to initialize.
Json at(const std::string& uri, int line, int character) {
    return Json{{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// A folder with a document (its saved text differs from the editor's), the
// files it names and a picture of each kind.
struct Workspace {
    // The order of the members matters: they are initialized from top to bottom, and each of the
    // next three is built from the ones above it.
    TempDir folder;
    std::string root = folder.path.string();
    std::string documentPath = folder / "doc.txt";
    std::string uri = uriOfPath(documentPath);

    Workspace() {
        writeFile(documentPath, "saved text, not the editor's\n");
        std::filesystem::create_directories(folder.path / "parts" / "deeper");
        // Three lines, with the start marker on the second and the end marker on the third; the
        // hover and definition tests rely on these places.
        writeFile(folder / "parts/a.txt", "one\ntwo [from] here\nthree [to]\n");
        // The 8 bytes of the PNG signature and 92 filler bytes make the 100 bytes that the hover
        // test expects. The signature alone makes it count as a picture there.
        writeFile(folder / "parts/pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(92, 'p'));
        writeFile(folder / "parts/fake.jpg", "not a picture at all");
    }
};

// The editor's text: line numbers as the editor counts them from 0.
const std::string documentText =
    "\\output\n"                     // 0
    "out.rtf\n"                      // 1
    "\\local\n"                      // 2
    "parts/\n"                       // 3
    "\\h1\n"                         // 4
    "Title \xf0\x9f\x98\x80 here\n"  // 5
    "\\H1\n"                         // 6: looks like \h1
    "\\include\n"                    // 7
    "a.txt ts:[from] te:[to]\n"      // 8
    "\\h2\n"                         // 9
    "Part\n"                         // 10
    "\\minipic\n"                    // 11
    "pic.png\n"                      // 12
    "\\bigpic\n"                     // 13
    "fake.jpg\n"                     // 14
    "\xf0\x9f\x98\x80 C:\\Users x\n"  // 15: an unknown control word after an emoji
    "\\include\n"                    // 16
    "gone.txt\n"                     // 17
    "\\h1\n"                         // 18
    "Second\n";                      // 19

// The common start of a conversation. Initialize has to come first, since a request before it is
// refused with an error. The document is opened with documentText, so line numbers in the tests
// that use this are those noted beside that text.
std::string opening(const Workspace& workspace, const Json& options = Json::object()) {
    return request(1, "initialize", {{"rootUri", uriOfPath(workspace.root)}, {"capabilities", Json::object()},
                                     {"initializationOptions", options}}) +
           notification("initialized") +
           notification("textDocument/didOpen", {{"textDocument",
                                                  {{"uri", workspace.uri}, {"languageId", "kap"}, {"version", 1},
                                                   {"text", documentText}}}});
}

// Shutdown must come before exit: this order ends with exit code 0, while exit alone ends with 1.
std::string closing() { return request(900, "shutdown", nullptr) + notification("exit"); }

TEST(LanguageServer, InitializeSaysWhatItOffers) {
    Workspace workspace;
    const Conversation c = talk(workspace.root, opening(workspace) + closing());
    const Json capabilities = c.response(1)["result"]["capabilities"];
    // The expected columns in these tests depend on this encoding; an emoji takes two units in it.
    EXPECT_EQ(capabilities["positionEncoding"], "utf-16");
    for (const char* provider : {"hoverProvider", "completionProvider", "definitionProvider", "documentSymbolProvider",
                                 "documentLinkProvider"})
        EXPECT_TRUE(capabilities.contains(provider)) << provider;
    EXPECT_EQ(c.response(1)["result"]["serverInfo"]["name"], "kap");
    EXPECT_EQ(c.response(900)["result"], nullptr);
    EXPECT_EQ(c.exitCode, 0);
}

TEST(LanguageServer, DiagnosticsComeOnOpenAndOnEveryChangeAndGoOnClose) {
    Workspace workspace;
    const std::string change = notification(
        "textDocument/didChange",
        {{"textDocument", {{"uri", workspace.uri}, {"version", 2}}},
         {"contentChanges", {{{"range", {{"start", {{"line", 6}, {"character", 1}}}, {"end", {{"line", 6}, {"character", 2}}}}},
                              {"text", "h"}}}}});
    const std::string close = notification("textDocument/didClose", {{"textDocument", {{"uri", workspace.uri}}}});
    const Conversation c = talk(workspace.root, opening(workspace) + change + close + closing());
    const std::vector<Json> published = c.notifications("textDocument/publishDiagnostics");
    // One publication each for open, change and close. It is an ASSERT because the entries are
    // taken by index below.
    ASSERT_EQ(published.size(), 3u);

    const auto messages = [](const Json& params) {
        std::vector<std::string> found;
        for (const Json& d : params["diagnostics"]) found.push_back(d["message"].get<std::string>());
        return found;
    };
    const Json first = published[0];
    EXPECT_EQ(first["uri"], workspace.uri);
    EXPECT_EQ(first["version"], 1);
    const std::vector<std::string> said = messages(first);
    // Returns the first diagnostic whose message contains `part`. It uses ADD_FAILURE because a
    // fatal assertion can only stand in a function that returns void, and this one has to return a
    // value.
    const auto find = [&](const std::string& part) -> Json {
        for (const Json& d : first["diagnostics"])
            if (d["message"].get<std::string>().find(part) != std::string::npos) return d;
        ADD_FAILURE() << "no diagnostic says " << part;
        return Json::object();
    };
    for (const Json& d : first["diagnostics"]) {
        EXPECT_EQ(d["source"], "kap");
        // In the protocol 1 is an error and 2 a warning; the weaker levels are not expected here.
        EXPECT_TRUE(d["severity"] == 1 || d["severity"] == 2);
    }
    // The editor's text was checked, not the saved one.
    const Json lookalike = find("\\H1");
    EXPECT_EQ(lookalike["range"]["start"], Json({{"line", 6}, {"character", 0}}));
    // The end is exclusive: the three characters of \H1 take the positions 0, 1 and 2.
    EXPECT_EQ(lookalike["range"]["end"], Json({{"line", 6}, {"character", 3}}));
    // The column of the control word counts the emoji before it as two units.
    const Json word = find("\\Users");
    // The emoji takes 2 units, the blank 1 and "C:" 2, so the backslash stands at 5. Counted in
    // bytes it would be 7, and in whole characters 4.
    EXPECT_EQ(word["range"]["start"], Json({{"line", 15}, {"character", 5}}));
    EXPECT_GT(word["range"]["end"]["character"].get<int>(), 5);
    EXPECT_EQ(word["range"]["end"]["line"], 15);
    EXPECT_EQ(find("gone.txt")["range"]["start"]["line"], 17);
    EXPECT_EQ(find("neither a PNG nor a JPEG")["range"]["start"]["line"], 14);
    // The code is the check's kind of the finding, where the check names one.
    const std::pair<const char*, const char*> kinds[] = {
        {"\\H1", "lookalike-keyword"}, {"gone.txt", "missing-file"}, {"\\Users", "unknown-control-word"}};
    for (const auto& [part, kind] : kinds) {
        const Json d = find(part);
        // A missing code is accepted, but one that is present must be the right kind.
        if (d.contains("code")) {
            EXPECT_EQ(d["code"], kind) << part;
        }
    }

    // The change made \H1 a keyword; its finding is gone, the rest stays.
    EXPECT_EQ(published[1]["version"], 2);
    std::vector<std::string> after = messages(published[1]);
    // The count shows that exactly one finding went and nothing new came; the next check shows
    // that it was the one about \H1.
    EXPECT_EQ(after.size(), said.size() - 1);
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const std::string& m) { return m.find("\\H1") != std::string::npos; }));
    // Closing publishes an empty list, which is what makes an editor remove the marks it still
    // shows.
    EXPECT_TRUE(published[2]["diagnostics"].empty());
}

TEST(LanguageServer, AFindingInAnIncludedFileStandsOnTheLineThatNamesItAndNamesTheFile) {
    Workspace workspace;
    writeFile(workspace.folder / "parts/braces.txt", "fine\n{ opens\n");
    const std::string text = "\\output\nout.rtf\n\\include\nparts/braces.txt\n";
    const std::string bytes =
        request(1, "initialize", {{"rootUri", uriOfPath(workspace.root)}}) +
        notification("textDocument/didOpen", {{"textDocument", {{"uri", workspace.uri}, {"version", 1}, {"text", text}}}}) +
        closing();
    const Conversation c = talk(workspace.root, bytes);
    const Json diagnostics = c.notifications("textDocument/publishDiagnostics").at(0)["diagnostics"];
    ASSERT_FALSE(diagnostics.empty());
    bool named = false;
    for (const Json& d : diagnostics) {
        const std::string message = d["message"];
        // With position 0, rfind tests for a prefix. The 2 is the line inside the included file,
        // counted from 1, where the brace opens; other findings are passed over.
        if (message.rfind("parts/braces.txt:2", 0) != 0) continue;
        named = true;
        EXPECT_EQ(d["range"]["start"]["line"], 3) << message;
    }
    // Without this flag the test would pass when no message named the included file at all.
    EXPECT_TRUE(named) << diagnostics.dump();
}

// An included file open in the editor is read as its unsaved text by the
// documents that include it, which are checked again when it changes.
TEST(LanguageServer, ADocumentIsCheckedAgainWhenAFileItIncludesChangesInTheEditor) {
    Workspace workspace;
    const std::string part = workspace.folder / "parts/part.txt";
    writeFile(part, "fine on disk\n");
    const std::string partUri = uriOfPath(part);
    const std::string text = "\\output\nout.rtf\n\\include\nparts/part.txt\n";
    const auto open = [](const std::string& uri, const std::string& body) {
        return notification("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", body}}}});
    };
    // The including document is opened first and never edited; only the part changes. A content
    // change without a range replaces the whole text, so each version of the part is given in
    // full.
    const std::string bytes =
        request(1, "initialize", {{"rootUri", uriOfPath(workspace.root)}}) + open(workspace.uri, text) +
        open(partUri, "{ opened in the editor\n") +
        notification("textDocument/didChange", {{"textDocument", {{"uri", partUri}, {"version", 2}}},
                                                {"contentChanges", {{{"text", "fine again\n"}}}}}) +
        notification("textDocument/didChange", {{"textDocument", {{"uri", partUri}, {"version", 3}}},
                                                {"contentChanges", {{{"text", "{ once more\n"}}}}}) +
        notification("textDocument/didClose", {{"textDocument", {{"uri", partUri}}}}) + closing();
    const Conversation c = talk(workspace.root, bytes);
    // Takes only the publications for the including document; those for the part itself come in
    // the same stream and are left out by their uri.
    std::vector<std::size_t> counts;
    for (const Json& params : c.notifications("textDocument/publishDiagnostics"))
        if (params["uri"] == workspace.uri) counts.push_back(params["diagnostics"].size());
    // Open (the disk's text), the part opened, changed twice, closed (the disk's again).
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 2, 0, 2, 0}));
}

TEST(LanguageServer, HoverExplainsKeywordsFromTheTableAndSaysWhatAPathOpens) {
    Workspace workspace;
    struct Case {
        int line;
        std::vector<std::string> says;
    };
    // The expected words are taken from the keyword table itself, so rewording a meaning or an
    // argument there does not break this test.
    const Keyword* include = findKeyword("\\include");
    const Keyword* h1 = findKeyword("\\h1");
    const std::vector<Case> cases = {
        {7, {"`\\include`", std::string(include->meaning), std::string(include->argument)}},
        {4, {"`\\h1`", std::string(h1->meaning), "preset"}},
        {8, {workspace.root + "/parts/a.txt", "3 lines", "`[from]`", "line 2"}},
        {12, {workspace.root + "/parts/pic.png", "a PNG picture, 100 bytes"}},
        {14, {"neither a PNG nor a JPEG picture, 20 bytes"}},
        {17, {workspace.root + "/parts/gone.txt", "does not open: No such file or directory"}},
        {1, {"The output: `" + workspace.root + "/out.rtf`", "may be written"}},
    };
    std::string bytes = opening(workspace);
    // The seven cases take the ids 10 to 16, clear of 1, 50 and 900. Character 1 lies inside every
    // one of these lines.
    for (std::size_t i = 0; i < cases.size(); ++i) bytes += request(10 + static_cast<int>(i), "textDocument/hover", at(workspace.uri, cases[i].line, 1));
    bytes += request(50, "textDocument/hover", at(workspace.uri, 10, 1));  // a text line
    const Conversation c = talk(workspace.root, bytes + closing());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Json result = c.response(10 + static_cast<int>(i))["result"];
        // Stops before the contents are read, since a null result has no value to convert to a
        // string.
        ASSERT_TRUE(result.is_object()) << "line " << cases[i].line;
        const std::string value = result["contents"]["value"];
        for (const std::string& part : cases[i].says) EXPECT_NE(value.find(part), std::string::npos) << value;
        EXPECT_EQ(result["range"]["start"]["line"], cases[i].line);
    }
    EXPECT_EQ(c.response(50)["result"], nullptr);
}

TEST(LanguageServer, CompletionOffersEveryKeywordAfterABackslashAndTheFilesWhereAPathResolves) {
    Workspace workspace;
    const std::string typed = "\\output\nout.rtf\n\\local\nparts/\n\\include\nde\n\\diagram\n\n\\b\n";
    const std::string bytes =
        request(1, "initialize", {{"rootUri", uriOfPath(workspace.root)}}) +
        notification("textDocument/didOpen", {{"textDocument", {{"uri", workspace.uri}, {"version", 1}, {"text", typed}}}}) +
        request(2, "textDocument/completion", at(workspace.uri, 8, 2)) +
        request(3, "textDocument/completion", at(workspace.uri, 5, 2)) +
        request(4, "textDocument/completion", at(workspace.uri, 7, 0)) +
        request(5, "textDocument/completion", at(workspace.uri, 1, 3)) + closing();
    const Conversation c = talk(workspace.root, bytes);

    const Json keywords = c.response(2)["result"];
    // The full table is expected although \b is already typed: the server does not narrow the list
    // by what stands there.
    ASSERT_EQ(keywords.size(), allKeywords().size());
    for (const Keyword& keyword : allKeywords()) {
        const auto item = std::find_if(keywords.begin(), keywords.end(),
                                       [&](const Json& i) { return i["label"] == std::string(keyword.text); });
        ASSERT_NE(item, keywords.end()) << keyword.text;
        EXPECT_EQ((*item)["documentation"], std::string(keyword.meaning));
        // The edit starts at the backslash, not at the cursor, so accepting an item replaces the
        // typed \b instead of adding a second backslash.
        EXPECT_EQ((*item)["textEdit"]["range"]["start"], Json({{"line", 8}, {"character", 0}}));
    }

    // \local parts/ is applied: the names are those in parts/, folders marked.
    const auto labels = [](const Json& items) {
        std::vector<std::string> found;
        for (const Json& item : items) found.push_back(item["label"]);
        // Sorted, so the test does not depend on the order in which the names of a folder are
        // listed.
        std::sort(found.begin(), found.end());
        return found;
    };
    // "de" fits only deeper/, yet all four names are expected, as with the keywords. The same list
    // is expected after \diagram, including files that are not pictures.
    const std::vector<std::string> inParts = {"a.txt", "deeper/", "fake.jpg", "pic.png"};
    EXPECT_EQ(labels(c.response(3)["result"]), inParts);
    // Every item replaces from the start of the typed name, so it does not matter which one comes
    // first.
    EXPECT_EQ(c.response(3)["result"][0]["textEdit"]["range"]["start"], Json({{"line", 5}, {"character", 0}}));
    EXPECT_EQ(labels(c.response(4)["result"]), inParts);
    EXPECT_TRUE(c.response(5)["result"].empty());  // the output's line takes no keyword
}

TEST(LanguageServer, SymbolsNestHeadingsByLevelWithTheFilesAndTheOutput) {
    Workspace workspace;
    const Conversation c = talk(workspace.root, opening(workspace) +
                                                    request(2, "textDocument/documentSymbol", {{"textDocument", {{"uri", workspace.uri}}}}) +
                                                    closing());
    const Json symbols = c.response(2)["result"];
    // name(children...) for each symbol, in order.
    std::function<std::string(const Json&)> shape = [&](const Json& list) {
        std::string text;
        for (const Json& s : list) {
            if (!text.empty()) text += ", ";
            text += s["name"].get<std::string>();
            if (s.contains("children") && !s["children"].empty()) {
                text += '(';
                text += shape(s["children"]);
                text += ')';
            }
        }
        return text;
    };
    // The first included file comes before \h2 and so belongs to Title; the next three names
    // follow Part and nest one level deeper. The misspelled \H1 opens no heading, and gone.txt is
    // listed although it does not exist.
    EXPECT_EQ(shape(symbols),
              "out.rtf, Title \xf0\x9f\x98\x80 here(parts/a.txt, Part(parts/pic.png, parts/fake.jpg, parts/gone.txt)), Second");
    const Json title = symbols[1];
    // The range begins at the keyword's line, while the selection range begins at the heading's
    // own text one line below.
    EXPECT_EQ(title["range"]["start"]["line"], 4);
    EXPECT_EQ(title["range"]["end"]["line"], 17);  // up to the next \h1
    EXPECT_EQ(title["selectionRange"]["start"]["line"], 5);
}

TEST(LanguageServer, DefinitionAndLinksLeadToTheFilesTheDocumentNames) {
    Workspace workspace;
    const Conversation c = talk(
        workspace.root, opening(workspace) + request(2, "textDocument/definition", at(workspace.uri, 8, 0)) +
                            request(3, "textDocument/definition", at(workspace.uri, 12, 3)) +
                            request(4, "textDocument/definition", at(workspace.uri, 10, 0)) +
                            request(5, "textDocument/documentLink", {{"textDocument", {{"uri", workspace.uri}}}}) + closing());
    const Json marked = c.response(2)["result"];
    EXPECT_EQ(marked["uri"], uriOfPath(workspace.root + "/parts/a.txt"));
    // Counted from 0, this is the second line of a.txt, "two [from] here".
    EXPECT_EQ(marked["range"]["start"]["line"], 1);  // the first line holding the start marker
    EXPECT_EQ(c.response(3)["result"]["uri"], uriOfPath(workspace.root + "/parts/pic.png"));
    EXPECT_EQ(c.response(4)["result"], nullptr);
    std::vector<std::pair<int, std::string>> links;
    // Copied into a named value first. response() returns a temporary, and looping directly over
    // its "result" would refer into an object that is already destroyed.
    const Json found = c.response(5)["result"];
    for (const Json& link : found)
        links.emplace_back(link["range"]["start"]["line"].get<int>(), pathOfUri(link["target"].get<std::string>()));
    // One link for each line that names a file, in document order. The output and the missing file
    // have links too, so a link does not depend on the file being there.
    const std::vector<std::pair<int, std::string>> expected = {{1, workspace.root + "/out.rtf"},
                                                               {8, workspace.root + "/parts/a.txt"},
                                                               {12, workspace.root + "/parts/pic.png"},
                                                               {14, workspace.root + "/parts/fake.jpg"},
                                                               {17, workspace.root + "/parts/gone.txt"}};
    EXPECT_EQ(links, expected);
}

TEST(LanguageServer, ConfinedPathsCountFromTheDocumentsFolderAndNothingOutsideIsRead) {
    Workspace workspace;
    // The document lies one folder below the root, so the two can be told apart: near.txt exists
    // only beside the document, and secret.txt lies inside the root but outside the document's
    // folder.
    std::filesystem::create_directories(workspace.folder.path / "inner");
    writeFile(workspace.folder / "secret.txt", "one\ntwo\n");
    writeFile(workspace.folder / "inner/near.txt", "one\n");
    const std::string uri = uriOfPath(workspace.folder / "inner/doc.txt");
    const std::string text = "\\output\nout.rtf\n\\include\n../secret.txt\n\\include\nnear.txt\n\\diagram\n../\n";
    const std::string bytes =
        request(1, "initialize", {{"rootUri", uriOfPath(workspace.root)}, {"initializationOptions", {{"sandbox", true}}}}) +
        notification("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", text}}}}) +
        request(2, "textDocument/hover", at(uri, 3, 0)) + request(3, "textDocument/hover", at(uri, 5, 0)) +
        request(4, "textDocument/completion", at(uri, 7, 3)) + closing();
    const Conversation c = talk(workspace.root, bytes);
    const std::string refused = c.response(2)["result"]["contents"]["value"];
    EXPECT_NE(refused.find("refused"), std::string::npos) << refused;
    // The file has two lines, so their count in the answer would show that it had been read in
    // spite of the refusal.
    EXPECT_EQ(refused.find("2 lines"), std::string::npos) << refused;
    const std::string near = c.response(3)["result"]["contents"]["value"];
    EXPECT_NE(near.find(workspace.root + "/inner/near.txt"), std::string::npos) << near;
    EXPECT_NE(near.find("1 line"), std::string::npos) << near;
    // The cursor stands after ../, and the names in that folder must not be offered either.
    EXPECT_TRUE(c.response(4)["result"].empty());
}

TEST(LanguageServer, GarbageUnknownMethodsAndOrderAreAnsweredAndTheServerGoesOn) {
    Workspace workspace;
    // The bad messages stand between good ones, so a later correct answer proves that the reader
    // found the next frame again. The text without a header ends in a blank line, where its header
    // block is over. The id {} is JSON but no valid id.
    const std::string bytes =
        request(1, "textDocument/hover", at(workspace.uri, 0, 0)) +                        // before initialize
        framed("{not json") + framed("[1,2]") + framed("{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"x\"}") +
        "garbage without a header\r\n\r\n" +
        request(2, "initialize", Json::object()) + request(3, "no/such/method") +
        notification("no/such/notification") +
        request(4, "textDocument/hover", {{"textDocument", 5}, {"position", "x"}}) +
        request(5, "textDocument/completion", at("file:///nowhere.txt", 0, 0)) +
        request(6, "textDocument/hover", at(workspace.uri, -5, 1 << 30)) + closing() +
        request(7, "textDocument/hover", at(workspace.uri, 0, 0));
    // One byte per read splits every header and body, 13 splits them at shifting places, and 65536
    // is more than the whole conversation. The answers must be the same each time.
    for (const std::size_t cut : {std::size_t{1}, std::size_t{13}, std::size_t{1} << 16}) {
        const Conversation c = talk(workspace.root, bytes, cut);
        // -32002 is the protocol's code for a server that is not initialized yet, and -32601 the
        // one for an unknown method.
        EXPECT_EQ(c.response(1)["error"]["code"], -32002);
        EXPECT_EQ(c.response(2)["result"]["serverInfo"]["name"], "kap");
        EXPECT_EQ(c.response(3)["error"]["code"], -32601);
        // Parameters of the wrong types give an empty answer, not an error; a completion for a
        // document that is not open gives an empty list.
        EXPECT_EQ(c.response(4)["result"], nullptr);
        EXPECT_EQ(c.response(5)["result"], Json::array());
        EXPECT_EQ(c.response(6)["result"], nullptr);
        EXPECT_EQ(c.response(900)["result"], nullptr);
        EXPECT_EQ(c.response(7), nullptr) << "nothing is read after exit";
        std::vector<int> nullIdErrors;
        for (const Json& answer : c.answers)
            if (answer.contains("id") && answer["id"].is_null()) nullIdErrors.push_back(answer["error"]["code"]);
        // A body that is not JSON gives the parse error -32700. The array and the message with an
        // object as its id are readable but no valid requests, and give -32600. All three are
        // answered with a null id, in the order sent.
        EXPECT_EQ(nullIdErrors, (std::vector<int>{-32700, -32600, -32600}));
        EXPECT_EQ(c.notifications("window/logMessage").size(), 1u);  // the one without a header
        EXPECT_EQ(c.exitCode, 0);
    }
}

TEST(LanguageServer, AnEndWithoutShutdownIsExitCodeOne) {
    Workspace workspace;
    // Three ways to end early: the input stops after a request, exit comes without shutdown, and
    // the input stops one byte into a body announced as 100 bytes.
    EXPECT_EQ(talk(workspace.root, request(1, "initialize")).exitCode, 1);
    EXPECT_EQ(talk(workspace.root, request(1, "initialize") + notification("exit")).exitCode, 1);
    EXPECT_EQ(talk(workspace.root, "Content-Length: 100\r\n\r\n{").exitCode, 1);
    // A length beyond what the server takes claims the rest of the stream, which is passed over.
    const Conversation huge = talk(workspace.root, request(1, "initialize") +
                                                       "Content-Length: 5000000000\r\n\r\n" + closing());
    EXPECT_EQ(huge.notifications("window/logMessage").size(), 1u);
    // The shutdown and exit that follow the header count as part of the oversized body, so the
    // server never sees them and ends as if the input had just stopped.
    EXPECT_EQ(huge.exitCode, 1);
}

// The same document with each of the line ends an editor keeps (LF, CR LF,
// CR), with and without one after its last line, gives the same
// diagnostics at the same places and the same outline.
TEST(LanguageServer, AnswersDoNotDependOnTheDocumentsLineEnds) {
    Workspace workspace;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < documentText.size();) {
        // Relies on documentText ending with a line feed. Without one, find would give npos, `end
        // + 1` would wrap to 0 and the loop would start over.
        const std::size_t end = documentText.find('\n', start);
        lines.push_back(documentText.substr(start, end - start));
        start = end + 1;
    }
    const auto answersFor = [&](const std::string& text) {
        const std::string bytes =
            request(1, "initialize", {{"rootUri", uriOfPath(workspace.root)}}) +
            notification("textDocument/didOpen", {{"textDocument", {{"uri", workspace.uri}, {"version", 1}, {"text", text}}}}) +
            request(2, "textDocument/documentSymbol", {{"textDocument", {{"uri", workspace.uri}}}}) +
            request(3, "textDocument/documentLink", {{"textDocument", {{"uri", workspace.uri}}}}) +
            request(4, "textDocument/hover", at(workspace.uri, 8, 3)) + closing();
        const Conversation c = talk(workspace.root, bytes);
        const Json diagnostics = c.notifications("textDocument/publishDiagnostics").at(0)["diagnostics"];
        // The end of a range that reaches a line's end is where that line ends, whatever follows.
        return Json{diagnostics, c.response(2)["result"], c.response(3)["result"], c.response(4)["result"]};
    };
    const Json expected = answersFor(documentText);
    // Makes sure that the comparisons below are not between empty lists. The lookalike, the
    // unknown control word, the false picture and the missing file give at least four.
    ASSERT_GE(expected[0].size(), 4u);
    for (const char* terminator : {"\n", "\r\n", "\r"})
        for (const bool last : {true, false}) {
            std::string text;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                text += lines[i];
                // Each line but the last always gets a terminator; the last gets one only when
                // `last` is set. With a line feed and `last` set, this rebuilds documentText
                // exactly.
                if (i + 1 < lines.size() || last) text += terminator;
            }
            EXPECT_EQ(answersFor(text), expected) << "line ends " << Json(terminator).dump() << (last ? ", one after the last" : "");
        }
}

// The program itself, over its standard input and output, as an editor starts it.
TEST(LanguageServer, TheProgramServesOverItsStandardStreams) {
    Workspace workspace;
    writeFile(workspace.folder / "in", opening(workspace) + request(2, "textDocument/hover", at(workspace.uri, 7, 0)) +
                                           closing());
    // Runs in the workspace folder, so the redirections can use plain names and the three files
    // land beside the document.
    const std::string run = "cd " + test::shellQuoted(workspace.root) + " && " + test::shellQuoted(KAP_PROGRAM) +
                            " --lsp <in >out 2>err";
    ASSERT_EQ(std::system(run.c_str()), 0);
    EXPECT_EQ(test::readFile(workspace.folder / "err"), "");
    const std::string out = test::readFile(workspace.folder / "out");
    EXPECT_NE(out.find("\"id\":2"), std::string::npos);
    EXPECT_NE(out.find("textDocument/publishDiagnostics"), std::string::npos);
    // Position 0: the program must print nothing before its first frame, since a client would read
    // it as part of a header.
    EXPECT_EQ(out.find("Content-Length: "), 0u);

    // An editor that goes away while answers are still to come: the server
    // ends with exit code 1, not by a signal.
    std::string many = opening(workspace);
    // 2990 requests, each answered with a list of keywords: far more output than a pipe holds, so
    // the server is still writing when the reading end closes.
    for (int id = 10; id < 3000; ++id) many += request(id, "textDocument/completion", at(workspace.uri, 7, 1));
    many += closing();  // never reached: it would make the exit code 0
    writeFile(workspace.folder / "many", many);
    // head leaves after one byte. The shell reports the status of the last command in a pipeline,
    // which is head's, so the server's own exit code is saved in a file. Death by SIGPIPE would
    // show there as 141.
    const std::string gone = "cd " + test::shellQuoted(workspace.root) + " && { " + test::shellQuoted(KAP_PROGRAM) +
                             " --lsp <many; echo $? >code; } | head -c 1 >/dev/null";
    ASSERT_EQ(std::system(gone.c_str()), 0);
    EXPECT_EQ(test::readFile(workspace.folder / "code"), "1\n");
}

TEST(LanguageServer, ADocumentLargerThanTheServerHoldsIsSaidSoAndNotKept) {
    Workspace workspace;
    // 9 MiB of text on a single line, sent whole in the opening message; the message itself has to
    // be taken for the document to be reported on.
    const std::string huge(9 * 1024 * 1024, 'x');
    const Conversation c = talk(
        workspace.root, request(1, "initialize") +
                            notification("textDocument/didOpen", {{"textDocument", {{"uri", workspace.uri}, {"version", 1}, {"text", huge}}}}) +
                            request(2, "textDocument/hover", at(workspace.uri, 0, 0)) + closing());
    const Json diagnostics = c.notifications("textDocument/publishDiagnostics").at(0)["diagnostics"];
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0]["message"].get<std::string>().find("larger than"), std::string::npos);
    // The text was not kept, so a later request finds nothing to answer from and gets null, while
    // the server goes on.
    EXPECT_EQ(c.response(2)["result"], nullptr);
}

}  // namespace
}  // namespace kap
