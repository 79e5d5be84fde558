#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 in front of a PostgreSQL server, for the office-link runs.

    relay.py LISTEN_PORT TARGET DELAY_MS COUNT_FILE

TARGET is host:port or the path of a Unix socket. Every chunk is passed on DELAY_MS after
it arrived, in each direction, so a round trip costs twice that (a link like an office
VPN). Each connection, when it closes, appends one line to COUNT_FILE: the number of round
trips it made, counted as the replies the server began after the client had spoken.
"""
import asyncio
import sys


async def pump(reader, writer, delay, on_chunk):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            on_chunk()
            queue.put_nowait((loop.time() + delay, data))
    except ConnectionError:
        pass
    queue.put_nowait((0, None))
    try:
        await sender
    except ConnectionError:
        pass


async def main():
    port, target, delay_ms, count_file = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    delay = delay_ms / 1000.0

    async def connect():
        if target.startswith("/"):
            return await asyncio.open_unix_connection(target)
        host, tport = target.rsplit(":", 1)
        return await asyncio.open_connection(host, int(tport))

    async def handle(client_reader, client_writer):
        server_reader, server_writer = await connect()
        state = {"last": None, "trips": 0}

        def from_client():
            state["last"] = "client"

        def from_server():
            if state["last"] == "client":
                state["trips"] += 1
            state["last"] = "server"

        await asyncio.gather(
            pump(client_reader, server_writer, delay, from_client),
            pump(server_reader, client_writer, delay, from_server),
        )
        with open(count_file, "a") as f:
            f.write(f"{state['trips']}\n")

    server = await asyncio.start_server(handle, "127.0.0.1", int(port))
    async with server:
        await server.serve_forever()


asyncio.run(main())
