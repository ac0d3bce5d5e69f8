#!/usr/bin/env python3
"""The language server's answer to an edit: `build/kap --lsp`, started from
the top folder with it as the workspace, opens the tour; then each of N edits
(an "x" typed at the end of the tour's last text line, then taken back, in
turn, sent as the editor sends them: incremental didChange) is timed from the
write of the change to the read of its publishDiagnostics, and a hover on a
path (which opens the file) and a completion after a backslash likewise.
Also the server's CPU time over all the edits (user + system from
/proc/PID/stat) and its peak RSS (VmHWM). The same for a document of the
tour's body 100 times, to show how an edit's cost grows with the document.

    bench/lsp_latency.py [--program build/kap] [--edits 200]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time


class Server:
    def __init__(self, program, root):
        self.process = subprocess.Popen([program, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=root)
        self.next_id = 1

    def send(self, message):
        body = json.dumps(message).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()

    def receive(self):
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            byte = self.process.stdout.read(1)
            if not byte:
                raise SystemExit("the server ended")
            header += byte
        length = int(header.split(b"Content-Length:")[1].split(b"\r\n")[0])
        return json.loads(self.process.stdout.read(length))

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        while True:
            message = self.receive()
            if message.get("id") == self.next_id:
                return message

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def diagnostics(self, version):
        while True:
            message = self.receive()
            if message.get("method") == "textDocument/publishDiagnostics" and message["params"].get("version") == version:
                return message["params"]["diagnostics"]

    def cpu_seconds(self):
        fields = open("/proc/%d/stat" % self.process.pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def peak_rss_mib(self):
        for line in open("/proc/%d/status" % self.process.pid):
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
        return 0

    def close(self):
        self.request("shutdown", None)
        self.notify("exit", {})
        self.process.wait(10)


def measure(program, root, path, text, edits):
    server = Server(program, root)
    server.request("initialize", {"rootUri": "file://" + root, "capabilities": {}})
    server.notify("initialized", {})
    uri = "file://" + os.path.join(root, path)
    server.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "kap", "version": 1, "text": text}})
    findings = len(server.diagnostics(1))
    lines = text.split("\n")
    last = max(i for i, line in enumerate(lines) if line and not line.startswith("\\") and not line.startswith("#"))
    end = len(lines[last].encode("utf-16-le")) // 2
    times = []
    cpu_before = server.cpu_seconds()
    for n in range(edits):
        version = n + 2
        if n % 2 == 0:
            change = {"range": {"start": {"line": last, "character": end}, "end": {"line": last, "character": end}}, "text": "x"}
        else:
            change = {"range": {"start": {"line": last, "character": end}, "end": {"line": last, "character": end + 1}}, "text": ""}
        start = time.perf_counter()
        server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version}, "contentChanges": [change]})
        server.diagnostics(version)
        times.append(time.perf_counter() - start)
    cpu = server.cpu_seconds() - cpu_before
    include = next(i for i, line in enumerate(lines) if line == "\\include") + 1
    hovers, completions = [], []
    for _ in range(20):
        start = time.perf_counter()
        server.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": include, "character": 0}})
        hovers.append(time.perf_counter() - start)
        start = time.perf_counter()
        server.request("textDocument/completion", {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 1}})
        completions.append(time.perf_counter() - start)
    rss = server.peak_rss_mib()
    server.close()
    return {"findings": findings, "times": times, "cpu": cpu, "hovers": hovers, "completions": completions, "rss": rss,
            "bytes": len(text.encode())}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="build/kap")
    parser.add_argument("--edits", type=int, default=200)
    options = parser.parse_args()
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
    program = os.path.abspath(os.path.join(root, options.program))
    tour = open(os.path.join(root, "examples/tour/tour.txt"), encoding="utf-8").read()
    head, body = tour.split("\\h1\n", 1)
    large = head + ("\\h1\n" + body) * 100
    ms = lambda seconds: "%.2f ms" % (seconds * 1000)
    print("| document | bytes | findings | edit → diagnostics: median | least | largest | server CPU per edit | hover on a path (median) | completion (median) | peak RSS | goal |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for name, text, goal in (("the tour", tour, True), ("the tour's body 100 times", large, False)):
        r = measure(program, root, "examples/tour/tour.txt", text, options.edits)
        median = statistics.median(r["times"])
        verdict = ("under 50 ms: " + ("met" if median < 0.05 else "**missed**")) if goal else ""
        print("| %s | %d | %d | %s | %s | %s | %s | %s | %s | %.1f MiB | %s |" % (
            name, r["bytes"], r["findings"], ms(median), ms(min(r["times"])), ms(max(r["times"])),
            ms(r["cpu"] / options.edits), ms(statistics.median(r["hovers"])), ms(statistics.median(r["completions"])),
            r["rss"], verdict))


if __name__ == "__main__":
    sys.exit(main())
