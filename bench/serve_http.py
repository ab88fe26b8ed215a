"""Starting `zarn-mcp serve --http` for the load scripts of bench/."""

import os
import re
import subprocess
import sys
import time


def start(command, env, tmp):
    """Runs `command`, a serve command line without its transport, over HTTP on a free loopback
    port, its standard error in a file in `tmp`. Returns the process and the port it listens on;
    exits the script when it does not listen within 30 s."""
    err = open(os.path.join(tmp, "stderr"), "w+")
    proc = subprocess.Popen(command + ["--http", "127.0.0.1:0"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=err, env=env)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and proc.poll() is None:
        err.seek(0)
        m = re.search(r"listening over HTTP addr=\S+:(\d+)\n", err.read())
        if m:
            return proc, int(m.group(1))
        time.sleep(0.05)
    proc.terminate()
    proc.wait()
    sys.exit("the server did not start listening")
