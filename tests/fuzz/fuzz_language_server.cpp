// The language server over whatever the fuzzer makes up: the input is the
// byte stream a client sends (framed messages, or anything at all), read in
// pieces whose sizes the input's first byte picks. Whatever it is, the
// conversation ends (at "exit" or at the end of the input), every message the
// server sent is framed and one JSON-RPC object, and no file was written.
// The documents' files lie in a folder of their own, /tmp/kap-lsp-fuzz,
// which the conversations of lsp-corpus name as their workspace.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "lsp/framing.h"
#include "lsp/server.h"
#include "support/test_host.h"

namespace {

const char* const workspace = "/tmp/kap-lsp-fuzz";

// The files the corpus's documents name, as they stand before every input.
void layOut() {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(workspace) / "sub");
    kap::test::writeFile(std::string(workspace) + "/a.txt", "one\ntwo [from] here\nthree [to]\n{ brace\n");
    kap::test::writeFile(std::string(workspace) + "/p.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    kap::test::writeFile(std::string(workspace) + "/q.jpg", "\xff\xd8\xff rest");
    kap::test::writeFile(std::string(workspace) + "/sub/b.txt", "b\n");
}

// Every file of the workspace with its bytes, to see that none changed.
std::string snapshot() {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(workspace)) {
        all += entry.path().string() + "\n";
        if (entry.is_regular_file()) all += kap::test::readFile(entry.path().string());
    }
    return all;
}

void failIf(bool broken, const char* what) {
    if (!broken) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    layOut();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char name[] = "kap";
    char* argv[] = {name, nullptr};
    static kap::Host disk = kap::platformHost(1, argv);
    static const std::string before = snapshot();
    const std::size_t cut = size == 0 ? 1 : std::size_t{1} + data[0] % 64 * (data[0] >= 128 ? 1024 : 1);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t position = 0;
    std::string written;
    const int exitCode = kap::serveLanguage(
        disk, workspace,
        [&](char* out, std::size_t room) -> std::int64_t {
            const std::size_t take = std::min({room, cut, input.size() - position});
            std::copy_n(input.data() + position, take, out);
            position += take;
            return static_cast<std::int64_t>(take);
        },
        [&](std::string_view bytes) {
            written += bytes;
            return true;
        });
    failIf(exitCode != 0 && exitCode != 1, "the exit code is 0 or 1");

    std::size_t at = 0;
    kap::FrameReader reader = kap::makeFrameReader([&](char* out, std::size_t room) -> std::int64_t {
        const std::size_t take = std::min(room, written.size() - at);
        std::copy_n(written.data() + at, take, out);
        at += take;
        return static_cast<std::int64_t>(take);
    });
    for (kap::Frame frame = kap::nextFrame(reader); frame.status != kap::FrameStatus::ended; frame = kap::nextFrame(reader)) {
        failIf(frame.status != kap::FrameStatus::message, "every message the server sends is framed");
        const nlohmann::json message = nlohmann::json::parse(frame.body, nullptr, false);
        failIf(message.is_discarded() || !message.is_object(), "every message is a JSON object");
        failIf(!message.contains("jsonrpc") || message["jsonrpc"] != "2.0", "every message is JSON-RPC 2.0");
        failIf(!message.contains("method") && !message.contains("id"), "a message is a notification or a response");
    }
    failIf(at != written.size(), "nothing follows the last message");
    failIf(snapshot() != before, "the server wrote no file");
    return 0;
}
