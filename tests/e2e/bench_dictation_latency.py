#!/usr/bin/env python3
"""Key-up to text on the real kvisla, by hand (not part of ctest).

Starts the built kvisla with the test desktop in a scratch home (tone test model, onboarding
done), then times N dictations of one tone-coded sentence: left Ctrl and left Win are held through
/test/keys, the sentence plays into the simulated microphone, and the clock runs from the POST that
lets the keys go until the text is in a fresh simulated notepad. Beside it, in the same run, the
same WAV is decoded N times by `kvisla --transcribe-file --repeat N`. It prints the figures of
both, the overhead of the dictation beyond the decode, and the stages of the program's own
latency records.

    tests/e2e/bench_dictation_latency.py [--build build] [--runs 25] [--text "..."]

KEEP=1 keeps the scratch home (with kvisla's output in out.txt); KVISLA_WRAP="gdb -batch -ex run
-ex bt --args" starts kvisla under another program.
"""
import argparse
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
import wave

DEFAULT_TEXT = "Hei, dette er en test av diktering med kvisla klokka fjorten i dag, sa hun."


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    k = (len(ordered) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


class Kvisla:
    def __init__(self, binary, root):
        self.binary = binary
        self.root = root
        self.events = []
        self.events_lock = threading.Condition()

    def data_dir(self):
        return os.path.join(self.root, "data", "no.brattelidan.dictation")

    def start(self):
        os.makedirs(self.data_dir(), exist_ok=True)
        os.makedirs(os.path.join(self.root, "run"), mode=0o700, exist_ok=True)
        with open(os.path.join(self.data_dir(), "settings_store.json"), "w") as f:
            f.write('{"settings":{"selected_model":"kvisl-tone-test","onboarding_completed":true}}')
        env = {k: v for k, v in os.environ.items()
               if not (k.startswith(("XDG_", "WAYLAND_", "KVISL_")) or
                       k in ("HOME", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "VIMSE_LOG", "HF_HOME", "PULSE_SERVER"))}
        env.update(HOME=self.root, XDG_DATA_HOME=os.path.join(self.root, "data"),
                   XDG_RUNTIME_DIR=os.path.join(self.root, "run"), TZ="Europe/Oslo", KVISL_TEST_DESKTOP="1")
        self.out_path = os.path.join(self.root, "out.txt")
        self.out = open(self.out_path, "w")
        wrap = os.environ.get("KVISLA_WRAP", "").split()
        self.proc = subprocess.Popen(wrap + [self.binary, "--start-hidden"], env=env, stdout=self.out,
                                     stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 120
        while True:
            text = open(self.out_path).read()
            m = re.search(r"main window: (http://127\.0\.0\.1:(\d+)(/\S*))", text)
            if m:
                break
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("kvisla showed no address:\n" + text)
            time.sleep(0.02)
        self.port = int(m.group(2))
        conn = http.client.HTTPConnection("127.0.0.1", self.port)
        conn.request("GET", m.group(3))
        answer = conn.getresponse()
        cookie = answer.getheader("Set-Cookie") or ""
        answer.read()
        secret = re.search(r"kvisla-secret-\d+=([0-9a-f]+);", cookie)
        if answer.status != 303 or not secret:
            raise SystemExit("no secret from the entry address")
        self.secret = secret.group(1)
        self.conn = http.client.HTTPConnection("127.0.0.1", self.port)
        self.conn.connect()
        threading.Thread(target=self._listen, daemon=True).start()

    def _listen(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port)
        conn.request("GET", "/__kvisla/events", headers={"X-Kvisla-Secret": self.secret, "X-Kvisla-Window": "main"})
        stream = conn.getresponse()
        name = None
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if line.startswith("event: "):
                name = line[7:]
            elif line.startswith("data: ") and name:
                with self.events_lock:
                    self.events.append((name, line[6:]))
                    self.events_lock.notify_all()
                name = None

    def wait_event(self, name, since, timeout=60):
        deadline = time.monotonic() + timeout
        with self.events_lock:
            while True:
                for event in self.events[since:]:
                    if event[0] == name:
                        return event[1]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise SystemExit(f"no {name} within {timeout} s")
                self.events_lock.wait(left)

    def event_count(self):
        with self.events_lock:
            return len(self.events)

    def request(self, method, path, body=b"", content_type="application/json", headers=None):
        h = {"X-Kvisla-Secret": self.secret, "Content-Type": content_type}
        h.update(headers or {})
        # The server closes idle connections: a request that finds its connection gone is sent
        # again on a new one.
        for attempt in range(2):
            try:
                self.conn.request(method, path, body=body, headers=h)
                answer = self.conn.getresponse()
                return answer.status, answer.read()
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                self.conn.close()
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port)
                if attempt:
                    raise

    def invoke(self, command):
        return self.request("POST", "/__kvisla/invoke/" + command, b"{}", headers={"X-Kvisla-Window": "main"})

    def keys(self, down):
        order = [("ctrl_left", True), ("super_left", True)] if down else [("super_left", False), ("ctrl_left", False)]
        body = json.dumps({"keys": [{"key": k, "down": d} for k, d in order]}).encode()
        return self.request("POST", "/test/keys", body)

    def front_text(self):
        _, body = self.request("GET", "/test/foreground")
        return json.loads(body).get("text", "")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.out.close()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    parser.add_argument("--runs", type=int, default=25)
    parser.add_argument("--text", default=DEFAULT_TEXT)
    args = parser.parse_args()
    binary = os.path.join(args.build, "bin", "kvisla")
    tone = os.path.join(args.build, "bin", "kvisl-tone")

    root = tempfile.mkdtemp(prefix="kvisla-bench-")
    try:
        wav_path = os.path.join(root, "sentence.wav")
        subprocess.run([tone, "-o", wav_path, args.text], check=True, stdout=subprocess.DEVNULL)
        with wave.open(wav_path) as w:
            seconds = w.getnframes() / w.getframerate()
        wav = open(wav_path, "rb").read()

        app = Kvisla(binary, root)
        app.start()
        for command in ("initialize_input_simulation", "initialize_shortcuts"):
            status, body = app.invoke(command)
            if status != 200 or b'"ok"' not in body:
                raise SystemExit(f"{command}: {status} {body!r}")
        # The listener installs its keyboard hook after the call answered; keys sent before pass it by.
        status, body = app.request("GET", "/test/hooked")
        if status != 200:
            raise SystemExit(f"/test/hooked: {status} {body!r}")

        latencies, texts = [], set()
        for run in range(args.runs):
            # A fresh notepad in front: its text is only this dictation's.
            status, _ = app.request("POST", "/test/foreground", b'{"exe":"notepad.exe","class":"Notepad"}')
            assert status == 200
            mark = app.event_count()
            app.keys(True)
            app.wait_event("recording-state-event", mark)
            status, body = app.request("POST", "/test/microphone", wav, "audio/wav")
            if status != 200:
                raise SystemExit(f"microphone: {status} {body!r}")
            # The sentence plays in real time (the waiting form of the call outlasts the server's
            # connection limit): the keys go once it has played.
            time.sleep(seconds + 0.3)
            mark = app.event_count()
            released = time.perf_counter()
            app.keys(False)
            deadline = released + 60
            while True:
                text = app.front_text()
                if text.strip():
                    break
                if time.perf_counter() > deadline:
                    raise SystemExit("no text in notepad\n" + open(app.out_path).read()[-4000:])
            latencies.append((time.perf_counter() - released) * 1000.0)
            texts.add(text.strip())
            complete = json.loads(app.wait_event("transcription-complete-event", mark))
            if complete.get("outcome") != "typed":
                raise SystemExit(f"run {run}: {complete}")
            # The paste window settles and the pipeline drains before the next press.
            time.sleep(1.5)

        _, summary = app.invoke("get_latency_summary")
        app.stop()

        decode = subprocess.run([binary, "--transcribe-file", wav_path, "--model", "kvisl-tone-test", "--repeat",
                                 str(args.runs), "--json"], check=True, capture_output=True, text=True,
                                env=dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
                                         XDG_RUNTIME_DIR=os.path.join(root, "run")))
        line = json.loads(decode.stdout.strip().splitlines()[-1])
        decodes = [float(v) for v in line["transcribe_ms"]]

        def row(name, values):
            print(f"{name:<28} median {statistics.median(values):7.1f} ms   p95 {percentile(values, 95):7.1f} ms"
                  f"   min {min(values):7.1f}   max {max(values):7.1f}")

        print(f"sentence: {seconds:.2f} s of audio, {args.runs} dictations, texts seen: {len(texts)}")
        row("key-up to text in notepad", latencies)
        row("decode of the WAV", decodes)
        print(f"{'overhead beyond the decode':<28} median {statistics.median(latencies) - statistics.median(decodes):7.1f} ms"
              f"   p95 {percentile(latencies, 95) - percentile(decodes, 95):7.1f} ms")
        print("program's latency summary:", summary.decode())
    finally:
        if os.environ.get("KEEP"):
            print("kept", root)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
