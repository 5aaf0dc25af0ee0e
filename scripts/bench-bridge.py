#!/usr/bin/env python3
# Run by hand: how long one window's command waits while a page of the main window reads a 4 MiB
# file through the file commands. Starts a copy of the given kvisla (with its resources) in a
# scratch folder of its own, so that the file can lie in its program folder, the one folder the
# pages read; enters its page server as the main window's page does, and times `get_app_settings`
# of the pill's window, alone and while each `plugin:fs|read_file` runs.
#
#   scripts/bench-bridge.py build-test/bin/kvisla [rounds]
import http.client
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def scratch_env(root):
    dropped = ("XDG_", "HOME=", "DISPLAY=", "WAYLAND_", "DBUS_SESSION_BUS_ADDRESS=", "VIMSE_LOG=", "HF_HOME=",
               "KVISL_", "PULSE_SERVER=")
    env = {k: v for k, v in os.environ.items() if not (k + "=").startswith(dropped) and not k.startswith(dropped)}
    env.update(HOME=root, XDG_DATA_HOME=os.path.join(root, "data"), XDG_RUNTIME_DIR=os.path.join(root, "run"))
    return env


def post(port, command, body, headers):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    conn.request("POST", "/__kvisla/invoke/" + command, body=json.dumps(body),
                 headers={"Host": f"127.0.0.1:{port}", "Content-Type": "application/json", **headers})
    answer = conn.getresponse()
    data = answer.read()
    conn.close()
    return answer.status, data


def main():
    binary = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    root = tempfile.mkdtemp(prefix="kv-bench-")
    try:
        os.makedirs(os.path.join(root, "data"))
        os.makedirs(os.path.join(root, "run"), mode=0o700)
        # The program folder: the copy with its engine library, which it finds in its own folder only.
        program = os.path.join(root, "program")
        built = os.path.dirname(os.path.abspath(binary))
        shutil.copytree(os.path.join(built, "resources"), os.path.join(program, "resources"))
        shutil.copy2(binary, os.path.join(program, "kvisla"))
        shutil.copy2(os.path.join(built, "libtranscribe.so"), os.path.join(program, "libtranscribe.so"))
        big = os.path.join(program, "resources", "bench.bin")
        with open(big, "wb") as f:
            f.write(os.urandom(4 << 20))
        measure(os.path.join(program, "kvisla"), root, big, rounds)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def measure(binary, root, big, rounds):
    app = subprocess.Popen([binary], env=scratch_env(root), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = entry = None
        for line in app.stdout:
            m = re.search(r"main window: http://127\.0\.0\.1:(\d+)(/\S+)", line)
            if m:
                port, entry = int(m.group(1)), m.group(2)
                break
        if port is None:
            sys.exit("the program printed no main window address")
        threading.Thread(target=lambda: [None for _ in app.stdout], daemon=True).start()

        conn = http.client.HTTPConnection("127.0.0.1", port)
        conn.request("GET", entry, headers={"Host": f"127.0.0.1:{port}"})
        entered = conn.getresponse()
        entered.read()
        secret = re.search(r"kvisla-secret-\d+=([0-9a-f]+)", entered.getheader("Set-Cookie")).group(1)
        token = entered.getheader("Location").split("#kvisla-page=")[1]

        page = {"X-Kvisla-Secret": secret, "X-Kvisla-Page": token}
        other = {"X-Kvisla-Secret": secret, "X-Kvisla-Window": "recording_overlay"}
        status, body = post(port, "get_app_settings", {}, other)
        if status != 200 or not body.startswith(b'{"ok"'):
            other["X-Kvisla-Window"] = "main"  # no pill window in this run: the window's own caller
            status, body = post(port, "get_app_settings", {}, other)
        assert status == 200 and body.startswith(b'{"ok"'), body[:200]

        def timed(fn):
            began = time.perf_counter()
            result = fn()
            return (time.perf_counter() - began) * 1000, result

        alone = [timed(lambda: post(port, "get_app_settings", {}, other))[0] for _ in range(rounds)]
        reads, beside = [], []
        for _ in range(rounds):
            done = {}
            reader = threading.Thread(target=lambda: done.update(r=timed(lambda: post(port, "plugin:fs|read_file", {"path": big}, page))))
            reader.start()
            time.sleep(0.02)  # the read is under way
            beside.append(timed(lambda: post(port, "get_app_settings", {}, other))[0])
            reader.join()
            ms, (status, body) = done["r"]
            assert status == 200 and body.startswith(b'{"ok":['), body[:200]
            reads.append(ms)
        print(f"get_app_settings ({other['X-Kvisla-Window']}) alone: median {statistics.median(alone):.1f} ms")
        print(f"plugin:fs|read_file of 4 MiB: median {statistics.median(reads):.1f} ms")
        print(f"get_app_settings while it runs: median {statistics.median(beside):.1f} ms, max {max(beside):.1f} ms "
              f"({rounds} rounds)")
    finally:
        app.terminate()
        app.wait(timeout=30)


if __name__ == "__main__":
    main()
