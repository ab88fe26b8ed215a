#!/usr/bin/env python3
"""Memory that `zarn-mcp serve --http` keeps after bursts of large bodies.

Starts the given binary on a database in a temporary directory, sends bursts of concurrent 2 MiB
POST bodies of one shape, then reads the server's VmRSS (/proc/<pid>/status) while it stays idle
and prints it over time. Never run by the tests.

    bench/memory_burst.py BINARY [--shape ping|call|objects|ones] [--bursts 3] [--concurrency 8]
                          [--close] [--idle 6] [--env NAME=VALUE ...]
"""

import argparse
import os
import socket
import tempfile
import threading
import time

import serve_http

BODY_BYTES = 2 * 1024 * 1024 - 64


# Requests a client may send, each carrying one array of small objects, and two bodies that are
# only an array: of small objects, and of ones.
WRAPPERS = {
    "ping": ('{"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":', "}}"),
    "call": ('{"jsonrpc":"2.0","id":1,"method":"tools/call",'
             '"params":{"name":"skills_index","arguments":{"a":', "}}}"),
    "objects": ("", ""),
    "ones": ("", ""),
}


def body(shape):
    if shape == "ones":
        item = "1"
    else:
        item = "{" + ",".join(f'"k{i}":0' for i in range(17)) + "}"
    head, tail = WRAPPERS[shape]
    count = (BODY_BYTES - len(head) - len(tail) - 2) // (len(item) + 1)
    return (head + "[" + ",".join([item] * count) + "]" + tail).encode()


def vm_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def post(port, payload, close):
    request = (
        b"POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        + (b"Connection: close\r\n" if close else b"")
        + b"Content-Length: " + str(len(payload)).encode() + b"\r\n\r\n" + payload
    )
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(request)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = s.recv(65536)
            if not chunk:
                raise RuntimeError("connection ended before a response")
            head += chunk
        return int(head.split(b" ", 2)[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--shape", choices=list(WRAPPERS), default="ping")
    parser.add_argument("--bursts", type=int, default=3)
    parser.add_argument("--concurrency", type=int, default=8)
    parser.add_argument("--close", action="store_true", help="send Connection: close")
    parser.add_argument("--idle", type=float, default=6.0, help="seconds to watch after")
    parser.add_argument("--env", action="append", default=[])
    args = parser.parse_args()

    env = dict(os.environ)
    env.pop("ZARN_MCP_LOG", None)
    env.pop("ZARN_MCP_WORKER_THREADS", None)
    env["NO_COLOR"] = "1"
    for item in args.env:
        name, _, value = item.partition("=")
        env[name] = value

    payload = body(args.shape)
    with tempfile.TemporaryDirectory() as tmp:
        proc, port = serve_http.start(
            [args.binary, "serve", "--brand-id", "starter", "--project-id", "demo",
             "--db-path", os.path.join(tmp, "zarn.sqlite")], env, tmp)
        try:
            print(f"pid {proc.pid}, idle before: {vm_rss_kib(proc.pid) / 1024:.1f} MB", flush=True)
            statuses = []
            cpu_before = cpu_seconds(proc.pid)
            started = time.monotonic()
            for _ in range(args.bursts):
                threads = [threading.Thread(
                    target=lambda: statuses.append(post(port, payload, args.close)))
                    for _ in range(args.concurrency)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
            elapsed = time.monotonic() - started
            cpu_ms = (cpu_seconds(proc.pid) - cpu_before) * 1000 / len(statuses)
            print(f"{args.bursts} bursts of {args.concurrency} x {len(payload)} B "
                  f"({args.shape}{', close' if args.close else ''}) in {elapsed:.2f} s, "
                  f"server CPU {cpu_ms:.1f} ms/request, statuses {sorted(set(statuses))}")
            t0 = time.monotonic()
            while True:
                now = time.monotonic() - t0
                print(f"  idle {now:4.1f} s: VmRSS {vm_rss_kib(proc.pid) / 1024:.1f} MB", flush=True)
                if now >= args.idle:
                    break
                time.sleep(0.5)
        finally:
            proc.terminate()
            proc.wait()


if __name__ == "__main__":
    main()
