#!/usr/bin/env python3
"""Local stand-in for the Tessivo service, for end-to-end tests and the demo.

Serves the readiness document, a demo workbench page, the outside-link wrapper
and the download pages over HTTPS on loopback. Tests steer it through a small
JSON control API under /__standin/ and can read back which requests arrived.
Optionally also runs a CONNECT-only forward proxy so that tests can send the
client through a proxy.

Standard library only. This file starts it; the package beside it holds the
service and its control API (standin/service.py), the configuration and request
log the tests steer and read (standin/state.py), the proxy (standin/proxy.py)
and the log (standin/log.py). See README.md next to this file for the control API.
"""

import argparse
import os
import signal
import socket
import ssl
import sys
import threading

# The package beside this file, wherever the script is run from (the benchmarks run it through
# runpy from another folder).
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from standin.log import log, set_quiet  # noqa: E402
from standin.proxy import ProxyHandler, ProxyServer  # noqa: E402
from standin.service import APP_DIR, ServiceServer  # noqa: E402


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
    set_quiet(args.quiet)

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
