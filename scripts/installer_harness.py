#!/usr/bin/env python3
"""Runs an installed client the way an installer's acceptance harness does: the two acceptance
variables in, the result file and the exit code out, each run in a home of its own.

Around every run the network is a trap: the proxy variables that Qt's network stack reads, and the
engine's own --proxy-server, name a local listener that records every connection it is offered and
never answers. The readiness check always tries the system proxy first, so no check and no engine
request can leave without being recorded. A normal start first proves that the trap catches the
check and that the engine is given the trap and nothing else as its proxy (the end-to-end tests show
that the engine then sends its requests there); the same start, asked for the engine's remote
debugging in every way there is, shows that a release client opens no port for it.

A release client has no remote debugging, so nothing here looks into its pages: its log is the
fence (every diagnostic line it writes to standard error goes into the run's client.log).

Usage: installer_harness.py CLIENT WORK_DIR VERSION SERVICE_ORIGIN
"""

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

# An acceptance run ends by itself: load-timeout, the slowest, waits out the 20 s load watchdog.
RUN_LIMIT_S = 60
# How long a started client may take to show its startup page, or the page to show a message.
PAGE_LIMIT_S = 30
# The client's own diagnostic lines that the runs wait for (src/app/messages.h, src/acceptance/messages.h).
REMOTE_DEBUGGING_REFUSED = "发布版不开放网页引擎的远程调试，已忽略: "
USERS_ENGINE_SWITCHES = "网页引擎参数（QTWEBENGINE_CHROMIUM_FLAGS）: "
RUN_GOES_ON = "安装包验收未写入结果，客户端继续运行: "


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


def listening_ports(session):
    """The TCP ports on which any process of the session (the client and its engine's processes)
    listens, from /proc: the sockets each one holds, looked up in the kernel's tables."""
    ports = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                # The session id is the sixth field, after the name in parentheses (which may hold spaces).
                if int(stat.read().rsplit(")", 1)[1].split()[3]) != session:
                    continue
            sockets = set()
            for fd in os.listdir(f"/proc/{pid}/fd"):
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith("socket:["):
                    sockets.add(target[len("socket:["):-1])
            for table in ("tcp", "tcp6"):
                with open(f"/proc/{pid}/net/{table}") as entries:
                    next(entries)
                    for entry in entries:
                        fields = entry.split()
                        if fields[3] == "0A" and fields[9] in sockets:  # 0A: LISTEN
                            ports.add(int(fields[1].rsplit(":", 1)[1], 16))
        except (OSError, IndexError, ValueError):
            continue  # a process that ended meanwhile
    return ports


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

    def start(self, env, home, arguments=(), output="client.log"):
        log = open(os.path.join(home, output), "wb")
        return subprocess.Popen([self.client, *arguments], env=env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True), log

    @staticmethod
    def end(process):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()

    @staticmethod
    def log_of(home, output="client.log"):
        with open(os.path.join(home, output), "rb") as log:
            return log.read().decode("utf-8", "replace")

    def first_line(self, home, start):
        """The first line of the client's output so far that begins with `start`, or None."""
        return next((line for line in self.log_of(home).splitlines() if line.startswith(start)), None)

    def wait_for_line(self, home, process, start, limit_s):
        """first_line, once the client has written it; None if the client ends or limit_s passes first."""
        deadline = time.monotonic() + limit_s
        while (line := self.first_line(home, start)) is None:
            if process.poll() is not None or time.monotonic() > deadline:
                return self.first_line(home, start)
            time.sleep(0.05)
        return line

    def trap_control_without_remote_debugging(self):
        """A normal start, asked for the engine's remote debugging in every way there is: by the
        engine's variable, by switches in QTWEBENGINE_CHROMIUM_FLAGS and by arguments. The readiness
        check (Qt's network stack) must reach the recorder, addressed to the service; the engine must
        be given the trap as its proxy and no remote debugging; and once a second start has handed
        over to it (so its startup window, and with it the engine, is up) no process of the client
        may listen on a TCP port."""
        name = "trap control, no remote debugging (normal start)"
        recorder = Recorder()
        ports = [free_port() for _ in range(3)]
        proxy = f"http://127.0.0.1:{recorder.port}"
        asked = [f"QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:{ports[0]}", f"--remote-debugging-port={ports[1]}",
                 "--remote-allow-origins=*", "--remote-debugging-address=127.0.0.1", "--remote-debugging-port",
                 str(ports[2])]
        flags = f"--remote-debugging-port={ports[1]} --proxy-server={proxy} --remote-allow-origins=*"
        home, env = self.environment("control", recorder, {"QTWEBENGINE_REMOTE_DEBUGGING": f"127.0.0.1:{ports[0]}",
                                                           "QTWEBENGINE_CHROMIUM_FLAGS": flags})
        arguments = ["--remote-debugging-address=127.0.0.1", "--remote-debugging-port", str(ports[2])]
        process, log = self.start(env, home, arguments)
        target = f"CONNECT {self.origin.hostname}:{self.origin.port or 443} "
        problem = ""
        if not recorder.wait_for(lambda heads: any(h.startswith(target) and "QtWebEngine" not in h for h in heads),
                                 PAGE_LIMIT_S):
            problem = "the readiness check never reached the trap"
        else:
            # The check starts once the client has claimed its data folder, so this start hands over.
            second, second_log = self.start(env, home, output="second.log")
            try:
                code = second.wait(PAGE_LIMIT_S)
            except subprocess.TimeoutExpired:
                code = None
            self.end(second)
            second_log.close()
            # Both are written before the client builds anything, so before its readiness check.
            refused = self.first_line(home, REMOTE_DEBUGGING_REFUSED)
            users = self.first_line(home, USERS_ENGINE_SWITCHES)
            if code != 0:
                problem = f"a second start did not hand over (exit code {code}): {self.log_of(home, 'second.log')}"
            elif process.poll() is not None:
                problem = f"the client ended with exit code {process.returncode}"
            elif listening := listening_ports(process.pid):
                problem = f"the client listens on TCP port(s) {sorted(listening)} (asked for {ports})"
            elif refused != REMOTE_DEBUGGING_REFUSED + " ".join(asked):
                problem = f"the log does not say that remote debugging was refused: {refused!r}"
            elif users != f"{USERS_ENGINE_SWITCHES}--proxy-server={proxy}":
                problem = f"the log names other switches for the engine: {users!r}"
        self.end(process)
        log.close()
        recorder.close()
        heads = " | ".join(h.split("\r\n")[0] + (" (engine)" if "QtWebEngine" in h else " (Qt network)")
                           for h in recorder.heads)
        self.report(name, problem, self.log_of(home) if problem else
                    f"caught {heads}; the engine got --proxy-server={proxy}; no port open after the hand-over")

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
        """The report is refused: the page shows why (the end-to-end tests read it) and the client
        keeps running, so a harness would end it by its own time limit. The client's log line of
        the refusal is the fence that the report was made."""
        home, env = self.environment(name.replace(" ", "-"), recorder, {})
        env["XHS_DESKTOP_SMOKE_SCENARIO"] = "bootstrap"
        if result is not None:
            result = os.path.join(home, result)
            env["XHS_DESKTOP_SMOKE_RESULT_FILE"] = result
        process, log = self.start(env, home)
        line = self.wait_for_line(home, process, RUN_GOES_ON, RUN_LIMIT_S)
        problem = ""
        if line != RUN_GOES_ON + message:
            problem = f"no line {RUN_GOES_ON + message!r} in the log (the first was {line!r})"
        elif process.poll() is not None:
            problem = f"the client ended with exit code {process.returncode}"
        elif result is not None and os.path.exists(result):
            problem = f"{result} was written"
        self.end(process)
        log.close()
        self.report(name, problem, self.log_of(home) if problem else f"keeps running, its log says {message}")

    def run(self):
        self.trap_control_without_remote_debugging()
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
