#!/usr/bin/env python3
"""Local stand-in for the Tessivo service, for end-to-end tests and the demo.

Serves the readiness document, a demo workbench page, the outside-link wrapper
and the download pages over HTTPS on loopback. Tests steer it through a small
JSON control API under /__standin/ and can read back which requests arrived.
Optionally also runs a CONNECT-only forward proxy so that tests can send the
client through a proxy.

Standard library only. See README.md next to this file for the control API.
"""

import argparse
import copy
import html
import ipaddress
import json
import os
import selectors
import signal
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import traceback
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
APP_DIR = os.path.join(HERE, "app")

READY_BODY = ('{"service":"tessivo-cloud","status":"ready",'
              '"minimum_client_version":"1.0.21"}')

DEFAULT_CONFIG = {
    "ready": {
        "status": 200,
        "body": READY_BODY,
        "content_type": "application/json",
        "headers": {},
        "delay_ms": 0,
        "trickle_ms": 0,
        "chunk": 16,
        "mode": "normal",
    },
    "workbench": {
        "report": "ready",
        "delay_ms": 0,
    },
    # Pages of the tests' own under /app/, by path: {"html": "...", "delay_ms": 0}.
    "pages": {},
}

READY_MODES = ("normal", "hang", "reset", "close")
REPORT_KINDS = ("ready", "failed", "never")

DOWNLOAD_PAGES = {
    "/downloads/windows/": "Windows 版",
    "/downloads/mac-arm/": "macOS 版（Apple 芯片）",
    "/downloads/mac-intel/": "macOS 版（Intel 芯片）",
}

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/x-icon",
}

# A TLS handshake that does not finish in this time is dropped, so a client
# that connects and then stalls only costs one thread for a while.
HANDSHAKE_TIMEOUT = 10
# Idle keep-alive connections are closed after this long.
IDLE_TIMEOUT = 120
MAX_CONTROL_BODY = 1 << 20

QUIET = False
_log_lock = threading.Lock()


def log(message):
    if QUIET:
        return
    with _log_lock:
        try:
            sys.stderr.write("standin: %s\n" % message)
            sys.stderr.flush()
        except (OSError, ValueError):
            pass


class ConfigError(ValueError):
    pass


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _check_header(name, value):
    if not isinstance(name, str) or not name or any(
            c in name for c in ' \t\r\n:()<>@,;\\"/[]?={}') or not name.isascii() \
            or not name.isprintable():
        raise ConfigError("ready.headers: invalid header name %r" % (name,))
    if value is None:
        return
    if not isinstance(value, str):
        raise ConfigError("ready.headers.%s: must be a string or null" % name)
    if any(ord(c) < 0x20 or ord(c) == 0x7f for c in value):
        raise ConfigError("ready.headers.%s: control characters are not allowed" % name)
    try:
        value.encode("latin-1")
    except UnicodeEncodeError:
        raise ConfigError("ready.headers.%s: only Latin-1 characters can be sent" % name)


def validate_config(cfg):
    """Raises ConfigError naming the first bad value."""
    r = cfg["ready"]
    if not _is_int(r["status"]) or not 100 <= r["status"] <= 599:
        raise ConfigError("ready.status: must be an integer from 100 to 599")
    if not isinstance(r["body"], str):
        raise ConfigError("ready.body: must be a string")
    if not isinstance(r["content_type"], str):
        raise ConfigError("ready.content_type: must be a string (empty: no Content-Type)")
    _check_header("Content-Type", r["content_type"])
    if not isinstance(r["headers"], dict):
        raise ConfigError("ready.headers: must be an object")
    for name, value in r["headers"].items():
        _check_header(name, value)
    for key in ("delay_ms", "trickle_ms"):
        if not _is_int(r[key]) or r[key] < 0:
            raise ConfigError("ready.%s: must be a non-negative integer" % key)
    if not _is_int(r["chunk"]) or r["chunk"] < 1:
        raise ConfigError("ready.chunk: must be a positive integer")
    if r["mode"] not in READY_MODES:
        raise ConfigError("ready.mode: must be one of %s" % ", ".join(READY_MODES))
    w = cfg["workbench"]
    if w["report"] not in REPORT_KINDS:
        raise ConfigError("workbench.report: must be one of %s" % ", ".join(REPORT_KINDS))
    if not _is_int(w["delay_ms"]) or w["delay_ms"] < 0:
        raise ConfigError("workbench.delay_ms: must be a non-negative integer")
    for path, page in cfg["pages"].items():
        if not path.startswith("/app/") or path.startswith("/app/out"):
            raise ConfigError("pages: %r is not a page path under /app/" % (path,))
        if page is None:
            continue
        if not isinstance(page, dict) or set(page) - {"html", "delay_ms", "status", "content_type", "headers"} or \
                not isinstance(page.get("html"), str):
            raise ConfigError("pages.%s: must be {\"html\": text, \"delay_ms\": n, \"status\": n, "
                              "\"content_type\": text, \"headers\": {...}} or null" % path)
        if not _is_int(page.get("delay_ms", 0)) or page.get("delay_ms", 0) < 0:
            raise ConfigError("pages.%s.delay_ms: must be a non-negative integer" % path)
        if not _is_int(page.get("status", 200)) or not 100 <= page.get("status", 200) <= 599:
            raise ConfigError("pages.%s.status: must be an HTTP status code" % path)
        if not isinstance(page.get("content_type", ""), str):
            raise ConfigError("pages.%s.content_type: must be a string" % path)
        if not isinstance(page.get("headers", {}), dict):
            raise ConfigError("pages.%s.headers: must be an object" % path)
        for name, value in page.get("headers", {}).items():
            if value is None:
                raise ConfigError("pages.%s.headers.%s: must be a string" % (path, name))
            _check_header(name, value)


class State:
    """Configuration and request log, shared by every connection thread."""

    def __init__(self):
        self._lock = threading.Lock()
        self._config = copy.deepcopy(DEFAULT_CONFIG)
        self._requests = []

    def config(self):
        with self._lock:
            return copy.deepcopy(self._config)

    def merge(self, update):
        if not isinstance(update, dict):
            raise ConfigError("the configuration must be a JSON object")
        with self._lock:
            merged = copy.deepcopy(self._config)
            for section, values in update.items():
                if section not in merged:
                    raise ConfigError("unknown section %r" % (section,))
                if not isinstance(values, dict):
                    raise ConfigError("%s: must be an object" % section)
                for key, value in values.items():
                    if section == "pages":
                        merged[section][key] = value
                        continue
                    if key not in merged[section]:
                        raise ConfigError("unknown key %s.%s" % (section, key))
                    merged[section][key] = value
            validate_config(merged)
            merged["pages"] = {k: v for k, v in merged["pages"].items() if v is not None}
            self._config = merged
            return copy.deepcopy(merged)

    def reset(self):
        with self._lock:
            self._config = copy.deepcopy(DEFAULT_CONFIG)
            self._requests = []
            return copy.deepcopy(self._config)

    def record(self, method, path):
        with self._lock:
            self._requests.append(
                {"method": method, "path": path, "time": round(time.time(), 3)})

    def requests(self):
        with self._lock:
            return list(self._requests)


STATE = State()


def _page(title, body_html):
    return ("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>%s</title><style>"
            "body{font-family:-apple-system,'PingFang SC','Microsoft YaHei',"
            "'WenQuanYi Micro Hei',sans-serif;margin:0;background:#f4f6fb;color:#1f2733}"
            "main{max-width:560px;margin:64px auto;background:#fff;border-radius:12px;"
            "padding:32px 36px;box-shadow:0 2px 12px rgba(31,39,51,.08)}"
            "h1{font-size:22px;margin:0 0 12px}p{line-height:1.7;color:#4a5568}"
            "code{background:#eef1f7;padding:2px 6px;border-radius:4px}"
            "</style></head><body><main>%s</main></body></html>\n"
            % (html.escape(title), body_html)).encode("utf-8")


class ServiceHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TessivoStandin/1.0"
    timeout = IDLE_TIMEOUT

    # ---- plumbing -------------------------------------------------------

    def version_string(self):
        return self.server_version

    def log_message(self, fmt, *args):
        log("%s %s" % (self.client_address[0], fmt % args))

    def log_request(self, code="-", size="-"):
        code = getattr(code, "value", code)
        self.log_message('"%s" %s', self.requestline, code)

    def _send(self, status, body, content_type=None, headers=()):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _send_json(self, status, value):
        body = (json.dumps(value, ensure_ascii=False, indent=1) + "\n").encode("utf-8")
        self._send(status, body, "application/json; charset=utf-8")

    def _send_page(self, status, title, body_html):
        self._send(status, _page(title, body_html), "text/html; charset=utf-8")

    def _read_body(self):
        length = self.headers.get("Content-Length")
        if length is None:
            if self.headers.get("Transfer-Encoding"):
                self.close_connection = True
                raise ConfigError("send the body with Content-Length")
            return b""
        try:
            n = int(length)
        except ValueError:
            self.close_connection = True
            raise ConfigError("bad Content-Length")
        if n < 0 or n > MAX_CONTROL_BODY:
            self.close_connection = True
            raise ConfigError("body too large")
        return self.rfile.read(n)

    def _drop_connection(self, rst):
        """Ends the connection without a response: RST when rst, else FIN."""
        self.close_connection = True
        _close_now(self.connection, rst)

    def _hold_open(self):
        """Never answers; returns once the peer gives up and closes."""
        self.close_connection = True
        sock = self.connection
        sock.settimeout(1.0)
        while True:
            try:
                data = sock.recv(4096)
            except (socket.timeout, ssl.SSLWantReadError):
                continue
            except OSError:
                return
            if not data:
                return

    # ---- dispatch -------------------------------------------------------

    def _dispatch(self):
        split = urllib.parse.urlsplit(self.path)
        path = split.path
        if path.startswith("/__standin/"):
            self._control(path)
            return
        STATE.record(self.command, self.path)
        if self.command != "GET":
            self._send_page(405, "不支持的请求", "<h1>不支持的请求方法</h1>")
            return
        if path == "/desktop/ready.json":
            self._ready()
        elif path in ("/app/out", "/app/out/") or path.startswith("/app/out/"):
            self._out(split.query)
        elif path == "/app":
            self._send(301, b"", headers=[("Location", "/app/")])
        elif path.startswith("/app/"):
            self._app(path)
        elif path == "/":
            self._send(302, b"", headers=[("Location", "/app/")])
        elif path in DOWNLOAD_PAGES:
            self._download(DOWNLOAD_PAGES[path])
        elif path.startswith("/downloads/files/"):
            name = urllib.parse.unquote(path[len("/downloads/files/"):]) or "（未指定文件）"
            self._download("文件 " + name)
        else:
            self._send_page(404, "找不到页面", "<h1>找不到页面</h1><p><code>%s</code></p>"
                            % html.escape(path))

    def _guarded(self):
        try:
            self._dispatch()
        except (ConnectionError, ssl.SSLError, socket.timeout) as e:
            self.close_connection = True
            self.log_message('"%s" connection lost: %s', self.requestline, e)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = _guarded

    # ---- endpoints ------------------------------------------------------

    def _ready(self):
        cfg = STATE.config()["ready"]
        if cfg["delay_ms"]:
            time.sleep(cfg["delay_ms"] / 1000.0)
        mode = cfg["mode"]
        if mode == "hang":
            self.log_message('"%s" held open without an answer', self.requestline)
            self._hold_open()
            return
        if mode in ("reset", "close"):
            self.log_message('"%s" dropped (%s)', self.requestline, mode)
            self._drop_connection(rst=(mode == "reset"))
            return

        body = cfg["body"].encode("utf-8")
        headers = []
        if cfg["content_type"]:
            headers.append(("Content-Type", cfg["content_type"]))
        headers.append(("Content-Length", str(len(body))))
        headers.append(("Cache-Control", "no-store"))
        framing_changed = False
        for name, value in cfg["headers"].items():
            lname = name.lower()
            if lname in ("content-length", "transfer-encoding"):
                framing_changed = True
            headers = [h for h in headers if h[0].lower() != lname]
            if value is not None:
                headers.append((name, value))

        self.send_response(cfg["status"])
        for name, value in headers:
            self.send_header(name, value)
        if framing_changed:
            # The body no longer matches the framing we would rely on for
            # keep-alive, so the end of the connection ends the body.
            self.send_header("Connection", "close")
        self.end_headers()

        if cfg["trickle_ms"] <= 0:
            self.wfile.write(body)
            return
        step = cfg["chunk"]
        for i in range(0, len(body), step):
            if i:
                time.sleep(cfg["trickle_ms"] / 1000.0)
            self.wfile.write(body[i:i + step])

    def _out(self, query):
        values = urllib.parse.parse_qs(query, keep_blank_values=True).get("url")
        target = values[0] if values else ""
        if not target or any(ord(c) < 0x20 or ord(c) == 0x7f for c in target):
            self._send_page(400, "链接无效",
                            "<h1>链接无效</h1><p>缺少或无法使用 <code>url</code> 参数。</p>")
            return
        # Percent-encode what a header cannot carry (non-ASCII, spaces) and
        # keep everything else as given.
        location = urllib.parse.quote(target, safe="!#$%&'()*+,-./:;=?@[]_~")
        body = _page("正在跳转", "<h1>正在跳转</h1><p><a href=\"%s\">%s</a></p>"
                     % (html.escape(location), html.escape(target)))
        self._send(302, body, "text/html; charset=utf-8", headers=[("Location", location)])

    def _app(self, path):
        page = STATE.config()["pages"].get(path)
        if page is not None:
            if page.get("delay_ms"):
                time.sleep(page["delay_ms"] / 1000.0)
            status = page.get("status", 200)
            # A 204 or 304 carries no body, whatever the page holds.
            body = b"" if status in (204, 304) else page["html"].encode("utf-8")
            self._send(status, body, page.get("content_type", CONTENT_TYPES[".html"]),
                       headers=list(page.get("headers", {}).items()))
            return
        rest = path[len("/app/"):]
        if rest and "/" not in rest and rest in self.server.app_files:
            filename = rest
        else:
            filename = "index.html"
        try:
            with open(os.path.join(APP_DIR, filename), "rb") as f:
                body = f.read()
        except OSError as e:
            self._send_page(500, "页面缺失", "<h1>演示页面文件缺失</h1><p>%s</p>" % html.escape(str(e)))
            return
        ctype = CONTENT_TYPES.get(os.path.splitext(filename)[1], "application/octet-stream")
        self._send(200, body, ctype)

    def _download(self, what):
        title = "Tessivo 下载 · " + what
        self._send_page(200, title,
                        "<h1>%s</h1><p>这是本地演示服务的下载页，不提供真实的安装包。</p>"
                        "<p>正式版本请从 Tessivo 官方服务下载。</p>" % html.escape(title))

    def _control(self, path):
        try:
            if path == "/__standin/config" and self.command == "GET":
                self._send_json(200, STATE.config())
            elif path == "/__standin/config" and self.command == "POST":
                raw = self._read_body()
                try:
                    update = json.loads(raw.decode("utf-8"))
                except (UnicodeDecodeError, json.JSONDecodeError) as e:
                    raise ConfigError("body is not JSON: %s" % e)
                self._send_json(200, STATE.merge(update))
            elif path == "/__standin/reset" and self.command == "POST":
                self._read_body()
                self._send_json(200, STATE.reset())
            elif path == "/__standin/requests" and self.command == "GET":
                self._send_json(200, STATE.requests())
            else:
                self._send_json(404, {"error": "no such control endpoint: %s %s"
                                      % (self.command, path)})
        except ConfigError as e:
            self._send_json(400, {"error": str(e)})



class ServiceServer(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, address, ssl_context, family):
        self.address_family = family
        self.ssl_context = ssl_context
        self.app_files = frozenset(
            f for f in os.listdir(APP_DIR) if os.path.isfile(os.path.join(APP_DIR, f)))
        super().__init__(address, ServiceHandler)

    def finish_request(self, request, client_address):
        # The handshake runs here, in the connection's own thread, so a slow
        # or broken client never holds up the accept loop.
        try:
            # Headers and body go out in separate writes; without this each
            # answer would wait for the peer's delayed ACK (~40 ms on Linux),
            # which no real service does.
            request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            request.settimeout(HANDSHAKE_TIMEOUT)
            tls = self.ssl_context.wrap_socket(request, server_side=True)
        except OSError as e:
            log("%s TLS handshake failed: %s" % (client_address[0], e))
            request.close()
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        except OSError as e:
            log("%s connection error: %s" % (client_address[0], e))
        finally:
            _close_tls(tls)

    def handle_error(self, request, client_address):
        log("%s internal error:" % (client_address[0],))
        traceback.print_exc(file=sys.stderr)


def _close_now(sock, rst):
    """Closes at once: with a TCP RST when rst, else with a FIN."""
    try:
        if rst:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    # makefile() objects still hold references to the socket, so close()
    # alone would not release the descriptor; detach it and close that.
    try:
        fd = sock.detach()
    except OSError:
        return
    if fd >= 0:
        os.close(fd)


def _close_tls(tls):
    if tls.fileno() < 0:
        return
    try:
        tls.settimeout(1.0)
        tls.unwrap()
    except (OSError, ValueError):
        pass
    try:
        tls.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    tls.close()


# ---- CONNECT proxy -----------------------------------------------------

def _split_target(target):
    host, sep, port = target.rpartition(":")
    if not sep or not port.isdigit() or not host:
        return None
    if host.startswith("[") and host.endswith("]"):
        host = host[1:-1]
    port = int(port)
    if not 0 < port < 65536:
        return None
    return host, port


def _is_loopback(host):
    if host.lower() == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


class ProxyHandler(socketserver.StreamRequestHandler):
    # Unbuffered, so nothing the client sends after the request head is
    # swallowed by a read-ahead buffer before the tunnel starts.
    rbufsize = 0
    timeout = 30

    def _reply(self, status, reason):
        body = ("%d %s\n" % (status, reason)).encode()
        self.wfile.write(("HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\n"
                          "Content-Length: %d\r\nConnection: close\r\n\r\n"
                          % (status, reason, len(body))).encode() + body)

    def handle(self):
        peer = self.client_address[0]
        try:
            line = self.rfile.readline(8192).decode("latin-1").strip()
            for _ in range(200):
                header = self.rfile.readline(8192)
                if header in (b"\r\n", b"\n", b""):
                    break
        except OSError:
            return
        parts = line.split()
        if len(parts) != 3:
            if line:
                self._reply(400, "Bad Request")
            return
        method, target, _ = parts
        if method.upper() != "CONNECT":
            log("proxy %s %s refused: only CONNECT is supported" % (peer, line))
            self._reply(405, "Method Not Allowed")
            return
        STATE.record("CONNECT", target)
        dest = _split_target(target)
        if dest is None:
            log("proxy %s CONNECT %s: bad target" % (peer, target))
            self._reply(400, "Bad Request")
            return
        if not _is_loopback(dest[0]):
            log("proxy %s CONNECT %s refused: loopback targets only" % (peer, target))
            self._reply(403, "Forbidden")
            return
        try:
            upstream = socket.create_connection(dest, timeout=5)
        except OSError as e:
            log("proxy %s CONNECT %s failed: %s" % (peer, target, e))
            self._reply(502, "Bad Gateway")
            return
        log("proxy %s CONNECT %s tunnel open" % (peer, target))
        try:
            self.wfile.write(b"HTTP/1.1 200 Connection Established\r\n\r\n")
            _pump(self.connection, upstream)
        except OSError:
            pass
        finally:
            upstream.close()
        log("proxy %s CONNECT %s tunnel closed" % (peer, target))


def _pump(a, b):
    """Copies bytes both ways until both directions have ended."""
    a.settimeout(None)
    b.settimeout(None)
    other = {a: b, b: a}
    open_dirs = {a, b}
    sel = selectors.DefaultSelector()
    sel.register(a, selectors.EVENT_READ)
    sel.register(b, selectors.EVENT_READ)
    try:
        while open_dirs:
            for key, _ in sel.select():
                src = key.fileobj
                try:
                    data = src.recv(65536)
                except OSError:
                    # Pass a reset on, so a client behind the proxy sees the
                    # same failure as a client without one.
                    _close_now(other[src], rst=True)
                    return
                if data:
                    other[src].sendall(data)
                    continue
                sel.unregister(src)
                open_dirs.discard(src)
                try:
                    other[src].shutdown(socket.SHUT_WR)
                except OSError:
                    pass
    finally:
        sel.close()


class ProxyServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True


# ---- startup -------------------------------------------------------------

def _write_atomically(path, text):
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def _remove(path):
    if path:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def _exit_now(signum, frame):
    try:
        sys.stderr.flush()
    except (OSError, ValueError):
        pass
    os._exit(0)


def main(argv=None):
    global QUIET
    p = argparse.ArgumentParser(description="Local stand-in for the Tessivo service.")
    p.add_argument("--cert", required=True, help="server certificate (PEM)")
    p.add_argument("--key", required=True, help="server private key (PEM)")
    p.add_argument("--port", type=int, required=True, help="HTTPS port; 0 picks a free one")
    p.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    p.add_argument("--port-file", help="write the HTTPS port here once listening")
    p.add_argument("--proxy-port", type=int,
                   help="also run a CONNECT proxy on 127.0.0.1:PORT (0 picks a free one)")
    p.add_argument("--proxy-port-file", help="write the proxy port here once listening")
    p.add_argument("--quiet", action="store_true", help="do not log requests to stderr")
    args = p.parse_args(argv)
    QUIET = args.quiet

    signal.signal(signal.SIGTERM, _exit_now)
    signal.signal(signal.SIGINT, _exit_now)

    # A file left by an earlier run must not be mistaken for this run's port.
    _remove(args.port_file)
    _remove(args.proxy_port_file)

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.set_alpn_protocols(["http/1.1"])
    try:
        ctx.load_cert_chain(args.cert, args.key)
    except (OSError, ssl.SSLError) as e:
        sys.stderr.write("standin: cannot load certificate/key: %s\n" % e)
        return 1

    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    try:
        server = ServiceServer((args.host, args.port), ctx, family)
    except OSError as e:
        sys.stderr.write("standin: cannot listen on %s:%d: %s\n" % (args.host, args.port, e))
        return 1
    port = server.server_address[1]

    proxy = None
    if args.proxy_port is not None:
        try:
            proxy = ProxyServer(("127.0.0.1", args.proxy_port), ProxyHandler)
        except OSError as e:
            sys.stderr.write("standin: cannot listen on 127.0.0.1:%d: %s\n"
                             % (args.proxy_port, e))
            return 1
        threading.Thread(target=proxy.serve_forever, name="proxy", daemon=True).start()

    if args.port_file:
        _write_atomically(args.port_file, "%d\n" % port)
    if proxy is not None and args.proxy_port_file:
        _write_atomically(args.proxy_port_file, "%d\n" % proxy.server_address[1])
    try:
        if proxy is not None:
            sys.stdout.write("PROXY %d\n" % proxy.server_address[1])
        sys.stdout.write("READY %d\n" % port)
        sys.stdout.flush()
    except (OSError, ValueError):
        pass
    log("serving https://%s:%d/ (app files from %s)%s"
        % (args.host if family == socket.AF_INET else "[%s]" % args.host, port, APP_DIR,
           "" if proxy is None else ", CONNECT proxy on 127.0.0.1:%d" % proxy.server_address[1]))
    server.serve_forever(poll_interval=0.5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
