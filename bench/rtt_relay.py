"""Puts a round-trip time between the benchmarked programs and the stand-in service.

    rtt_relay.py LISTEN_PORT SERVICE_PORT

Listens on loopback LISTEN_PORT and passes every connection through to SERVICE_PORT, bytes
unchanged (TLS goes end to end). Each direction is delayed by half the round-trip time, and the
first bytes of a new connection wait one round trip more, as the client's first bytes wait for a
TCP handshake on a real link; so a new TLS connection costs connect + handshake + request as it
would over the internet.

The round-trip time is read from standard input, one number of milliseconds per line, and takes
effect for connections opened after it; "ok <ms>" on standard output says it has. A line "cut"
resets every connection open at that moment, both ends, as a network that drops mid-load does;
"cut <count>" says it has. Each accepted
connection is reported as "open <seconds since the epoch>" on standard output, so a run can tell
whether the engine connected before it asked for anything.
"""
import asyncio
import os
import socket
import struct
import sys
import time

rtt = 0.0
# The sockets of every connection being relayed, both ends, for "cut".
open_sockets = set()


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


async def pump(reader, writer, delay, first_wait_until):
    """Copies one direction, each chunk delivered `delay` after it was read, in order."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            try:
                if data is None:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()
            except (ConnectionError, OSError):
                return

    delivering = asyncio.create_task(deliver())
    try:
        while True:
            try:
                data = await reader.read(65536)
            except (ConnectionError, OSError):
                data = b""
            now = loop.time()
            due = max(now, first_wait_until) + delay
            first_wait_until = 0.0
            queue.put_nowait((due, data or None))
            if not data:
                break
    finally:
        await delivering


async def relay(client_reader, client_writer, service_port):
    loop = asyncio.get_running_loop()
    opened = loop.time()
    report("open %.6f" % time.time())
    delay = rtt / 2000.0
    handshake_done = opened + rtt / 1000.0 if rtt else 0.0
    try:
        service_reader, service_writer = await asyncio.open_connection("127.0.0.1", service_port)
    except OSError:
        client_writer.close()
        return
    ends = (client_writer, service_writer)
    for w in ends:
        sock = w.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    open_sockets.add(ends)
    try:
        await asyncio.gather(pump(client_reader, service_writer, delay, handshake_done),
                             pump(service_reader, client_writer, delay, 0.0))
    finally:
        open_sockets.discard(ends)
        for w in ends:
            w.close()


def cut():
    """Resets every open connection at both ends (SO_LINGER 0: a TCP RST, not a FIN)."""
    count = 0
    for ends in list(open_sockets):
        for w in ends:
            sock = w.get_extra_info("socket")
            try:
                if sock is not None:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            w.transport.abort()
        count += 1
    open_sockets.clear()
    return count


async def read_settings():
    global rtt
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        if line.decode().strip() == "cut":
            report("cut %d" % cut())
            continue
        try:
            rtt = max(0.0, float(line.decode().strip()))
        except ValueError:
            report("error %s" % line.decode().strip())
            continue
        report("ok %g" % rtt)


async def main():
    listen_port, service_port = int(sys.argv[1]), int(sys.argv[2])
    server = await asyncio.start_server(lambda r, w: relay(r, w, service_port), "127.0.0.1", listen_port,
                                        reuse_address=True)
    report("listening %d" % listen_port)
    # The relay lives as long as whoever started it keeps its input open; then it ends at once,
    # with whatever it still carries.
    await read_settings()
    server.close()
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
