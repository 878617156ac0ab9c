"""The service itself: the readiness document, the workbench pages, the outside-link wrapper and
the download pages over HTTPS, and the control API under /__standin/."""
import html
import json
import os
import socket
import ssl
import struct
import sys
import time
import traceback
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from standin.log import log
from standin.state import STATE, ConfigError, basic_credentials

APP_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "app")

DOWNLOAD_PAGES = {
    "/downloads/windows/": "Windows 版",
    "/downloads/mac-arm/": "macOS 版（Apple 芯片）",
    "/downloads/mac-intel/": "macOS 版（Intel 芯片）",
}

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json; charset=utf-8",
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
        close_now(self.connection, rst)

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
        STATE.record(self.command, self.path, self.headers.get("Accept-Language"))
        if not self._authorized():
            return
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

    def _authorized(self):
        """True when no password is asked for or the right one came; else answers 401."""
        auth = STATE.config()["auth"]
        expected = basic_credentials(auth)
        if expected is None or self.headers.get("Authorization") == expected:
            return True
        self.log_message('"%s" asked for a password', self.requestline)
        if self.headers.get("Content-Length") or self.headers.get("Transfer-Encoding"):
            # The body is not read: the connection cannot carry another request after it.
            self.close_connection = True
        self._send(401, _page("需要登录", "<h1>需要登录</h1><p>网关要求输入用户名和密码。</p>"),
                   "text/html; charset=utf-8",
                   headers=[("WWW-Authenticate", 'Basic realm="%s"' % auth["realm"])])
        return False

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


def close_now(sock, rst):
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
