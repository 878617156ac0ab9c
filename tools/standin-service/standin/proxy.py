"""A CONNECT-only forward proxy to loopback, so that tests can send the client through a proxy."""
import ipaddress
import selectors
import socket
import socketserver

from standin.log import log
from standin.service import close_now
from standin.state import STATE, basic_credentials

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

    def _reply(self, status, reason, headers=()):
        body = ("%d %s\n" % (status, reason)).encode()
        extra = "".join("%s: %s\r\n" % header for header in headers)
        self.wfile.write(("HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\n%s"
                          "Content-Length: %d\r\nConnection: close\r\n\r\n"
                          % (status, reason, extra, len(body))).encode() + body)

    def handle(self):
        peer = self.client_address[0]
        headers = {}
        try:
            line = self.rfile.readline(8192).decode("latin-1").strip()
            for _ in range(200):
                header = self.rfile.readline(8192)
                if header in (b"\r\n", b"\n", b""):
                    break
                name, sep, value = header.decode("latin-1").partition(":")
                if sep:
                    headers[name.strip().lower()] = value.strip()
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
        auth = STATE.config()["proxy_auth"]
        expected = basic_credentials(auth)
        if expected is not None and headers.get("proxy-authorization") != expected:
            log("proxy %s CONNECT %s: asked for a password" % (peer, target))
            self._reply(407, "Proxy Authentication Required",
                        [("Proxy-Authenticate", 'Basic realm="%s"' % auth["realm"])])
            return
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
                    close_now(other[src], rst=True)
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
