// `kap --lsp`: the language server. It speaks JSON-RPC over the base
// protocol (lsp/framing.h) and answers from the conversion's own parts: the
// check's findings become the editor's diagnostics, the keyword table its
// hover and completion, the walk its outline, links and definitions. Every
// file is read through the overlay host (lsp/overlay_host.h), which holds
// the open buffers over the disk and writes nothing.
//
// One message at a time, answered before the next is read; a message that
// cannot be understood gets an error response or a log message, and the
// server goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "host/host.h"
#include "lsp/framing.h"
#include "lsp/outline.h"
#include "lsp/overlay_host.h"
#include "lsp/positions.h"

namespace kap {

struct OpenDocument {
    std::string uri;
    std::string path;  // absolute; empty for a URI that names no file
    std::int64_t version = 0;
    std::string text;
    LineMap map;
    Outline outline;
    bool tooLarge = false;  // its text was more than the server holds: not kept, not checked
};

struct LanguageServer {
    LanguageServer() = default;
    LanguageServer(const LanguageServer&) = delete;
    LanguageServer& operator=(const LanguageServer&) = delete;

    OverlayHost overlay;
    // Writes one message body (framed by the caller); false once the client is gone.
    std::function<bool(const std::string& body)> send;
    bool initialized = false;
    bool shutdownAsked = false;
    bool exited = false;
    bool lost = false;  // a write failed: nobody listens any more
    std::map<std::string, OpenDocument> documents;  // by URI

    // What one document and all of them may hold.
    std::size_t largestDocument = 8 * 1024 * 1024;
    std::size_t mostDocuments = 64;
    std::size_t mostDiagnostics = 1000;
    std::size_t mostCompletions = 2000;
};

// `base` is the folder relative paths count from until the client names its
// workspace (absolute: the server's current folder).
void setUpLanguageServer(LanguageServer& server, Host& disk, std::string base,
                         std::function<bool(const std::string& body)> send);

// One message body, as the client sent it.
void handleMessage(LanguageServer& server, std::string_view body);

// The whole conversation: messages from `read` until "exit" or the end of the
// stream, framed answers to `write`. The exit code: 0 after "shutdown",
// 1 otherwise.
int serveLanguage(Host& disk, std::string base, const ReadBytes& read,
                  const std::function<bool(std::string_view bytes)>& write);

// serveLanguage over standard input and output, from the current folder.
int runLanguageServer(Host& disk);

}  // namespace kap
