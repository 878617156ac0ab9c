"""Runs tools/standin-service/standin_service.py (same arguments) for the benchmarks.

BENCH_ISOLATE_APP=1 also sends the workbench page (/app/...) with the headers that make it
cross-origin isolated, the only way a page gets a clock finer than 100 µs (performance.now()),
which the bridge round trip needs to time single calls. Both the client and its floor load the
same page from the same service, so both see the same headers. A page configured with an opener
policy of its own (the real-app-like workbench, served as most web applications are) keeps it.
"""
import http.server
import os
import runpy
import sys

if os.environ.get("BENCH_ISOLATE_APP") == "1":
    _end_headers = http.server.BaseHTTPRequestHandler.end_headers

    def _end_headers_isolated(self):
        sent = b"".join(getattr(self, "_headers_buffer", [])).lower()
        if self.path.startswith("/app/") and b"cross-origin-opener-policy:" not in sent:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        _end_headers(self)

    http.server.BaseHTTPRequestHandler.end_headers = _end_headers_isolated

script = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools", "standin-service",
                      "standin_service.py")
sys.argv[0] = os.path.normpath(script)
runpy.run_path(sys.argv[0], run_name="__main__")
