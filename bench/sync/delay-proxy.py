#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that delays every forwarded chunk by a fixed time in
each direction, without limiting throughput (this kernel has no netem).

    delay-proxy.py TARGET_PORT DELAY_MS PORT_FILE

Listens on a free port, writes it to PORT_FILE, and forwards every connection
to 127.0.0.1:TARGET_PORT until killed.
"""
import asyncio
import sys


async def pipe(reader, writer, delay):
    # Each chunk leaves `delay` after it arrived; chunks behind it wait only
    # for their own time, so a bulk transfer keeps its pace.
    queue = asyncio.Queue()

    async def receive():
        while True:
            data = await reader.read(65536)
            await queue.put((asyncio.get_running_loop().time() + delay, data))
            if not data:
                return

    async def send():
        while True:
            due, data = await queue.get()
            wait = due - asyncio.get_running_loop().time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                writer.close()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(receive(), send())
    except (ConnectionError, asyncio.IncompleteReadError):
        writer.close()


async def main():
    target, delay, port_file = int(sys.argv[1]), int(sys.argv[2]) / 1000.0, sys.argv[3]

    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, delay), pipe(server_reader, client_writer, delay),
                             return_exceptions=True)

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    with open(port_file, "w") as out:
        out.write(str(server.sockets[0].getsockname()[1]))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
