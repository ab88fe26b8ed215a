#!/usr/bin/env python3
"""What a large brand document that keeps changing costs the other connections of a worker.

Starts the given binary with `serve --http` and one worker thread, so that every connection is
served by the same thread, on a database in a temporary directory holding a brand `big` whose
current document is about --mib MiB. First a client sends `ping` on its own connection for
--seconds and times each round trip. Then, for as long again, a second client edits the big
document (as the desktop application does: the stored text changes, so no decoded copy can be
reused) and reads the brand with --tool after each edit, on a connection of its own, while the
first goes on timing pings. Prints the ping latencies of both phases and the reader's calls.
Never run by the tests.

    bench/decode_stall.py BINARY [--mib 4] [--tool brand_get_tokens] [--seconds 5]
"""

import argparse
import http.client
import json
import multiprocessing
import os
import sqlite3
import subprocess
import tempfile
import time

import serve_http

# The document's name holds a counter of this width, so that each edit changes the text but not
# its size.
COUNTER = "~~~~~~~~"


def document_text(mib):
    """A brand document of about `mib` MiB, its name holding COUNTER once."""
    components = {}
    size = 0
    i = 0
    while size < mib * 1024 * 1024:
        component = {
            "description": f"Component {i}: a block of the page with its own states and parts.",
            "states": {s: {"color": f"#{i % 0xFFFFFF:06x}", "opacity": 0.5 + (i % 50) / 100}
                       for s in ("rest", "hover", "focus", "disabled")},
            "parts": [{"name": f"part-{j}", "size": j * 4, "round": j % 2 == 0} for j in range(6)],
        }
        components[f"x-component-{i}"] = component
        size += len(json.dumps(component)) + 24
        i += 1
    document = {
        "schemaVersion": "zarn-brand/0.1",
        "identity": {"name": "Big " + COUNTER},
        "tokens": {"color": {"primary": {"$value": "#112233", "$type": "color"}}},
        "components": components,
        "meta": {"schemaVersion": "zarn-brand/0.1"},
    }
    return json.dumps(document)


def request(method, params=None):
    body = {"jsonrpc": "2.0", "id": 1, "method": method}
    if params is not None:
        body["params"] = params
    return json.dumps(body).encode()


def post(conn, body):
    conn.request("POST", "/mcp", body, {"Content-Type": "application/json"})
    response = conn.getresponse()
    data = response.read()
    if response.status != 200:
        raise RuntimeError(f"status {response.status}: {data[:200]!r}")
    return data


def pinger(port, seconds, out):
    conn = http.client.HTTPConnection("127.0.0.1", port)
    body = request("ping")
    latencies = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        started = time.perf_counter()
        post(conn, body)
        latencies.append(time.perf_counter() - started)
    out.put(latencies)


def reader(port, db, text, tool, stop, out):
    editor = sqlite3.connect(db, timeout=5)
    conn = http.client.HTTPConnection("127.0.0.1", port)
    body = request("tools/call", {"name": tool, "arguments": {"brand_id": "big"}})
    head, tail = text.split(COUNTER)
    calls = 0
    call_seconds = 0.0
    while not stop.is_set():
        editor.execute("UPDATE brands SET data_json = ? WHERE id = 'big'",
                       (head + f"{calls:08d}" + tail,))
        editor.commit()
        started = time.perf_counter()
        post(conn, body)
        call_seconds += time.perf_counter() - started
        calls += 1
    out.put((calls, call_seconds))


def summary(latencies):
    ms = sorted(x * 1000 for x in latencies)

    def at(q):
        return ms[min(len(ms) - 1, int(q * len(ms)))]

    slow = sum(1 for x in ms if x >= 10)
    return (f"{len(ms)} pings, p50 {at(0.5):.2f} ms, p99 {at(0.99):.2f} ms, "
            f"p99.9 {at(0.999):.2f} ms, max {ms[-1]:.1f} ms, {slow} of 10 ms or more")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--mib", type=float, default=4.0)
    parser.add_argument("--tool", default="brand_get_tokens")
    parser.add_argument("--seconds", type=float, default=5.0)
    args = parser.parse_args()

    env = dict(os.environ)
    env.pop("ZARN_MCP_LOG", None)
    env["ZARN_MCP_WORKER_THREADS"] = "1"
    env["NO_COLOR"] = "1"

    text = document_text(args.mib)
    with tempfile.TemporaryDirectory() as tmp:
        db = os.path.join(tmp, "zarn.sqlite")
        command = [args.binary, "serve", "--brand-id", "starter", "--project-id", "demo",
                   "--db-path", db]
        subprocess.run(command + ["--stdio"], stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=env, check=True)
        with sqlite3.connect(db) as setup:
            setup.execute(
                "INSERT INTO brands (id, name, schema_version, data_json, created_at, updated_at) "
                "VALUES ('big', 'Big', 'zarn-brand/0.1', ?, 'now', 'now')",
                (text.replace(COUNTER, "x" * len(COUNTER)),))
        proc, port = serve_http.start(command, env, tmp)
        try:
            print(f"brand document {len(text) / 1024 / 1024:.2f} MiB, reader calls {args.tool}, "
                  f"one worker thread", flush=True)
            out = multiprocessing.Queue()
            p = multiprocessing.Process(target=pinger, args=(port, args.seconds, out))
            p.start()
            print(f"  pings alone:        {summary(out.get(timeout=args.seconds + 60))}", flush=True)
            p.join()

            stop = multiprocessing.Event()
            read_out = multiprocessing.Queue()
            r = multiprocessing.Process(target=reader,
                                        args=(port, db, text, args.tool, stop, read_out))
            r.start()
            p = multiprocessing.Process(target=pinger, args=(port, args.seconds, out))
            p.start()
            latencies = out.get(timeout=args.seconds + 60)
            p.join()
            stop.set()
            calls, call_seconds = read_out.get(timeout=60)
            r.join()
            print(f"  pings beside edits: {summary(latencies)}")
            print(f"  reader: {calls} edits and calls, {1000 * call_seconds / max(calls, 1):.1f} ms "
                  f"a call", flush=True)
        finally:
            proc.terminate()
            proc.wait()


if __name__ == "__main__":
    main()
