#!/usr/bin/env python3
"""The playground's server (scripts/playground-server) on a site of a few
files: it answers a request only when its Host is the server itself,
127.0.0.1:PORT or localhost:PORT, and 421 to any other name (a page of
another site whose name was rebound to 127.0.0.1 must read nothing); every
answer, a refusal too, forbids sniffing its type and being framed.

    tests/web/server_test.py [SERVER]
"""
import http.client
import os
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
failures = []


def check(what, condition, detail=""):
    if condition:
        print(f"ok - {what}")
    else:
        failures.append(what)
        print(f"FAIL - {what}{': ' + detail if detail else ''}")


def ask(port, method, path, hosts):
    """The answer to one request with exactly the Host headers given."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for host in hosts:
            connection.putheader("Host", host)
        connection.endheaders()
        answer = connection.getresponse()
        return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
    finally:
        connection.close()


def main():
    server = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "scripts", "playground-server")
    with tempfile.TemporaryDirectory() as site:
        page = b"<!DOCTYPE html><title>the page</title>SECRET OF THE PAGE"
        with open(os.path.join(site, "index.html"), "wb") as f:
            f.write(page)
        with open(os.path.join(site, "kap_web.wasm"), "wb") as f:
            f.write(b"\0asm\1\0\0\0")
        child = subprocess.Popen([sys.executable, server, site, "0"], stdout=subprocess.PIPE, text=True)
        try:
            said = child.stdout.readline()
            port = int(said.split(" on port ")[1].split()[0])
            own = f"127.0.0.1:{port}"
            cases = [
                # (Host headers, status)
                ([own], 200),
                ([f"localhost:{port}"], 200),
                ([f"LocalHost:{port}"], 200),
                (["evil.example"], 421),
                ([f"evil.example:{port}"], 421),
                ([f"localhost.evil.example:{port}"], 421),
                ([f"127.0.0.1:{port}.evil.example"], 421),
                (["127.0.0.1"], 421),
                (["localhost"], 421),
                ([f"127.0.0.1:{port + 1}"], 421),
                ([f"[::1]:{port}"], 421),
                ([], 421),
                ([own, "evil.example"], 421),
            ]
            for hosts, status in cases:
                for method in ("GET", "HEAD"):
                    got, headers, body = ask(port, method, "/index.html", hosts)
                    what = f"{method} with Host {hosts}"
                    check(f"{what}: {status}", got == status, f"answered {got}")
                    check(f"{what}: nosniff", headers.get("x-content-type-options") == "nosniff", str(headers))
                    check(f"{what}: framed by no page",
                          "frame-ancestors 'none'" in headers.get("content-security-policy", ""), str(headers))
                    if method == "GET":
                        check(f"{what}: {'the page' if status == 200 else 'nothing of the page'}",
                              (body == page) == (status == 200))
            got, headers, _ = ask(port, "GET", "/kap_web.wasm", [own])
            check("the converter goes as application/wasm",
                  got == 200 and headers.get("content-type") == "application/wasm", str(headers))
            got, _, body = ask(port, "POST", "/index.html", [f"evil.example:{port}"])
            check("a method it does not serve, for another name: 421", got == 421 and b"SECRET" not in body,
                  f"answered {got}")
        finally:
            child.terminate()
            child.wait(timeout=10)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
