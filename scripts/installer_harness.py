#!/usr/bin/env python3
"""Runs an installed client the way an installer's acceptance harness does: the two acceptance
variables in, the result file and the exit code out, each run in a home of its own.

Around every run the network is a trap: the proxy variables that Qt's network stack reads, and the
engine's own --proxy-server, name a local listener that records every connection it is offered and
never answers. The readiness check always tries the system proxy first, so no check and no engine
request can leave without being recorded. A normal start first proves that the trap catches both.

Usage: installer_harness.py CLIENT WORK_DIR VERSION SERVICE_ORIGIN
"""

import base64
import concurrent.futures
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

# An acceptance run ends by itself: load-timeout, the slowest, waits out the 20 s load watchdog.
RUN_LIMIT_S = 60
# How long a started client may take to show its startup page, or the page to show a message.
PAGE_LIMIT_S = 30
STARTUP_PAGE = "tessivo://localhost/index.html"


class Recorder:
    """A listener that records the request head of every connection and keeps it unanswered."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.heads = []
        self.changed = threading.Condition()
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            self.held.append(conn)
            threading.Thread(target=self._read_head, args=(conn,), daemon=True).start()

    def _read_head(self, conn):
        head = b""
        try:
            while b"\r\n\r\n" not in head and len(head) < 16384:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                head += chunk
        except OSError:
            pass
        with self.changed:
            self.heads.append(head.split(b"\r\n\r\n")[0].decode("latin-1"))
            self.changed.notify_all()

    def wait_for(self, predicate, limit_s):
        with self.changed:
            return self.changed.wait_for(lambda: predicate(self.heads), limit_s)

    def close(self):
        self.server.close()
        for conn in self.held:
            conn.close()


class DevTools:
    """Just enough of the engine's remote-debugging protocol to read a page: one WebSocket."""

    def __init__(self, port, url):
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        deadline = time.monotonic() + PAGE_LIMIT_S
        target = None
        while target is None:
            try:
                with opener.open(f"http://127.0.0.1:{port}/json/list", timeout=2) as answer:
                    targets = json.load(answer)
                target = next((t for t in targets if t.get("url") == url), None)
            except OSError:
                pass
            if target is None:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"no page {url} within {PAGE_LIMIT_S} s")
                time.sleep(0.1)
        address = urllib.parse.urlsplit(target["webSocketDebuggerUrl"])
        self.sock = socket.create_connection((address.hostname, address.port), timeout=PAGE_LIMIT_S)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (f"GET {address.path} HTTP/1.1\r\nHost: {address.netloc}\r\nUpgrade: websocket\r\n"
             f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self._recv()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(f"DevTools refused the connection: {head[:200]!r}")
        self.next_id = 0

    def _recv(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise RuntimeError("DevTools closed the connection")
        return chunk

    def _read(self, n):
        while len(self.buffer) < n:
            self.buffer += self._recv()
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _send(self, opcode, data):
        mask = os.urandom(4)
        n = len(data)
        if n < 126:
            length = bytes([0x80 | n])
        elif n < 65536:
            length = bytes([0x80 | 126]) + n.to_bytes(2, "big")
        else:
            length = bytes([0x80 | 127]) + n.to_bytes(8, "big")
        self.sock.sendall(bytes([0x80 | opcode]) + length + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _message(self):
        parts = []
        while True:
            first, second = self._read(2)
            n = second & 0x7F
            if n == 126:
                n = int.from_bytes(self._read(2), "big")
            elif n == 127:
                n = int.from_bytes(self._read(8), "big")
            mask = self._read(4) if second & 0x80 else None
            data = self._read(n)
            if mask:
                data = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
            opcode = first & 0x0F
            if opcode == 0x8:
                raise RuntimeError("DevTools closed the connection")
            if opcode == 0x9:
                self._send(0xA, data)
                continue
            parts.append(data)
            if first & 0x80:
                return json.loads(b"".join(parts))

    def evaluate(self, expression):
        self.next_id += 1
        self._send(0x1, json.dumps({"id": self.next_id, "method": "Runtime.evaluate",
                                    "params": {"expression": expression, "returnByValue": True}}).encode())
        while True:
            message = self._message()
            if message.get("id") == self.next_id:
                return message.get("result", {}).get("result", {}).get("value")

    def wait_for_value(self, expression, expected):
        deadline = time.monotonic() + PAGE_LIMIT_S
        while (value := self.evaluate(expression)) != expected:
            if time.monotonic() > deadline:
                raise RuntimeError(f"{expression} is {value!r}, not {expected!r}, after {PAGE_LIMIT_S} s")
            time.sleep(0.1)

    def close(self):
        self.sock.close()


def free_port():
    with socket.create_server(("127.0.0.1", 0)) as probe:
        return probe.getsockname()[1]


class Harness:
    def __init__(self, client, work_dir, version, origin):
        self.client = client
        self.work_dir = work_dir
        self.version = version
        self.origin = urllib.parse.urlsplit(origin)
        self.failures = []
        self.lock = threading.Lock()

    def report(self, name, problem, detail=""):
        with self.lock:
            if problem:
                self.failures.append(name)
                print(f"FAIL {name}: {problem}", flush=True)
                if detail:
                    print("  " + detail.strip().replace("\n", "\n  ")[-3000:], flush=True)
            else:
                print(f"ok   {name}: {detail}", flush=True)

    def environment(self, name, recorder, extra):
        """What an installer's harness starts the client with: a fresh home, the session's display
        and the given variables; and the network trap."""
        home = os.path.join(self.work_dir, "home-" + name)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": runtime,
               "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_DATA_HOME": os.path.join(home, ".local/share"),
               "XDG_CACHE_HOME": os.path.join(home, ".cache")}
        for inherited in ("DISPLAY", "XAUTHORITY", "QTWEBENGINE_DISABLE_SANDBOX"):
            if inherited in os.environ:
                env[inherited] = os.environ[inherited]
        proxy = f"http://127.0.0.1:{recorder.port}"
        for variable in ("http_proxy", "https_proxy", "all_proxy"):
            env[variable] = env[variable.upper()] = proxy
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = f"--proxy-server={proxy}"
        env.update(extra)
        return home, env

    def start(self, env, home):
        log = open(os.path.join(home, "client.log"), "wb")
        return subprocess.Popen([self.client], env=env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True), log

    @staticmethod
    def end(process):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()

    @staticmethod
    def log_of(home):
        with open(os.path.join(home, "client.log"), "rb") as log:
            return log.read().decode("utf-8", "replace")

    def trap_catches_both_stacks(self):
        """A normal start: the readiness check (Qt's network stack) and a request of the startup
        page (the engine) must both reach the recorder, addressed to the service."""
        name = "trap control (normal start)"
        recorder = Recorder()
        port = free_port()
        home, env = self.environment("control", recorder, {"QTWEBENGINE_REMOTE_DEBUGGING": f"127.0.0.1:{port}"})
        process, log = self.start(env, home)
        target = f"CONNECT {self.origin.hostname}:{self.origin.port or 443} "
        problem = ""
        try:
            if not recorder.wait_for(lambda heads: any(h.startswith(target) and "QtWebEngine" not in h for h in heads),
                                     PAGE_LIMIT_S):
                problem = "the readiness check never reached the trap"
            else:
                qt_heads = list(recorder.heads)
                page = DevTools(port, STARTUP_PAGE)
                # The check now begins at process start, before the startup page has loaded: a
                # request made in a document that the page's own load then replaces may never leave.
                page.wait_for_value("document.readyState", "complete")
                page.evaluate(f"void fetch('{self.origin.geturl()}/desktop/ready.json', {{mode: 'no-cors'}})")
                if not recorder.wait_for(lambda heads: len(heads) > len(qt_heads) and any(
                        h.startswith(target) and "QtWebEngine" in h for h in heads[len(qt_heads):]), PAGE_LIMIT_S):
                    problem = "a request of the engine never reached the trap"
                page.close()
        except RuntimeError as error:
            problem = str(error)
        self.end(process)
        log.close()
        recorder.close()
        heads = " | ".join(h.split("\r\n")[0] + (" (engine)" if "QtWebEngine" in h else " (Qt network)")
                           for h in recorder.heads)
        self.report(name, problem, self.log_of(home) if problem else "caught " + heads)

    def scenario(self, recorder, scenario, attempts):
        home, env = self.environment(scenario, recorder, {})
        result = os.path.join(home, "result.json")
        env["XHS_DESKTOP_SMOKE_SCENARIO"] = scenario
        env["XHS_DESKTOP_SMOKE_RESULT_FILE"] = result
        started = time.monotonic()
        process, log = self.start(env, home)
        try:
            code = process.wait(RUN_LIMIT_S)
        except subprocess.TimeoutExpired:
            code = None
        seconds = time.monotonic() - started
        self.end(process)
        log.close()
        expected = json.dumps({"version": self.version, "scenario": scenario, "content_ready": True,
                               "attempts": attempts, "network_xhs": False}, separators=(",", ":")).encode()
        written = open(result, "rb").read() if os.path.exists(result) else None
        if code != 0:
            problem = f"exit code {code} after {seconds:.1f} s" if code is not None else f"still running after {RUN_LIMIT_S} s"
        elif written != expected:
            problem = f"result {written!r}, expected {expected!r}"
        else:
            problem = ""
        self.report(scenario, problem,
                    self.log_of(home) if problem else f"exit 0 after {seconds:.1f} s, result {written.decode()}")

    def result_not_written(self, recorder, name, result, message):
        """The report is refused: the page shows why and the client keeps running, so a harness
        would end it by its own time limit. The page's message is the fence that the report was made."""
        port = free_port()
        home, env = self.environment(name.replace(" ", "-"), recorder,
                                     {"QTWEBENGINE_REMOTE_DEBUGGING": f"127.0.0.1:{port}"})
        env["XHS_DESKTOP_SMOKE_SCENARIO"] = "bootstrap"
        if result is not None:
            result = os.path.join(home, result)
            env["XHS_DESKTOP_SMOKE_RESULT_FILE"] = result
        process, log = self.start(env, home)
        problem = ""
        try:
            page = DevTools(port, STARTUP_PAGE)
            page.wait_for_value("document.getElementById('error').textContent", message)
            page.close()
            if process.poll() is not None:
                problem = f"the client ended with exit code {process.returncode}"
            elif result is not None and os.path.exists(result):
                problem = f"{result} was written"
        except RuntimeError as error:
            problem = str(error)
        self.end(process)
        log.close()
        self.report(name, problem, self.log_of(home) if problem else f"keeps running, page shows {message}")

    def run(self):
        self.trap_catches_both_stacks()
        recorder = Recorder()
        jobs = [(self.scenario, "load-timeout", 1), (self.scenario, "bootstrap", 0), (self.scenario, "offline", 1),
                (self.scenario, "retry", 2),
                (self.result_not_written, "no result path", None, "缺少安装包验收结果路径。"),
                (self.result_not_written, "result folder missing", "missing/result.json", "无法写入验收结果。")]
        # Two at a time: load-timeout waits out its watchdog while the others run one after another.
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            for job in [pool.submit(job[0], recorder, *job[1:]) for job in jobs]:
                job.result()
        recorder.close()
        self.report("no connection in acceptance runs",
                    " | ".join(h.split("\r\n")[0] for h in recorder.heads) if recorder.heads else "",
                    f"the trap recorded nothing in {len(jobs)} runs")
        return not self.failures


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    client, work_dir, version, origin = sys.argv[1:]
    sys.exit(0 if Harness(client, work_dir, version, origin).run() else 1)


if __name__ == "__main__":
    main()
