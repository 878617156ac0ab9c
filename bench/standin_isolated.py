"""Runs tools/standin-service/standin_service.py (same arguments) with TCP_NODELAY on every
connection it accepts.

The stand-in writes a response's headers and its body in two writes; without TCP_NODELAY the
body waits for the client's delayed ACK, about 40 ms on Linux, on every response. A real service
does not do that, and both the client and its floor would spend most of a readiness check or a
page load waiting on it, so the benchmarks run the stand-in with this one socket option.

BENCH_ISOLATE_APP=1 also sends the workbench page (/app/...) with the headers that make it
cross-origin isolated, the only way a page gets a clock finer than 100 µs (performance.now()),
which the bridge round trip needs to time single calls.
"""
import http.server
import os
import runpy
import socket
import sys

_accept = socket.socket.accept


def _accept_nodelay(self):
    connection, address = _accept(self)
    if connection.family in (socket.AF_INET, socket.AF_INET6):
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return connection, address


socket.socket.accept = _accept_nodelay

if os.environ.get("BENCH_ISOLATE_APP") == "1":
    _end_headers = http.server.BaseHTTPRequestHandler.end_headers

    def _end_headers_isolated(self):
        if self.path.startswith("/app/"):
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        _end_headers(self)

    http.server.BaseHTTPRequestHandler.end_headers = _end_headers_isolated

script = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools", "standin-service",
                      "standin_service.py")
sys.argv[0] = os.path.normpath(script)
runpy.run_path(sys.argv[0], run_name="__main__")
