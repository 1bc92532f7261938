"""A network delay for the service's page benchmark, where the kernel offers none (no netem): a TCP relay in front
of the stand-in that holds every piece of data for a fixed time in each direction, so that each round trip of the
TLS handshake, the requests and the responses costs twice that time, as over a distant link. The TCP handshake
with the relay itself is local and not delayed, and names still come from the hosts file (no resolver delay).

    start(listen_address, target, one_way_ms)     (the relay runs on a daemon thread until the process ends)
"""
import asyncio
import threading
import time


async def _pump(reader, writer, delay):
    """Copies `reader` to `writer`, each piece written `delay` seconds after it arrived, in order."""
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                break
            writer.write(data)
            await writer.drain()
        writer.close()

    delivery = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            await queue.put((time.monotonic() + delay, data or None))
            if not data:
                break
    except (ConnectionError, OSError):
        await queue.put((time.monotonic(), None))
    try:
        await delivery
    except (ConnectionError, OSError):
        pass


def start(listen_address, target, one_way_ms):
    delay = one_way_ms / 1000.0
    loop = asyncio.new_event_loop()
    ready = threading.Event()

    async def relay(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(*target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(_pump(client_reader, server_writer, delay), _pump(server_reader, client_writer, delay))

    async def serve():
        server = await asyncio.start_server(relay, *listen_address)
        ready.set()
        async with server:
            await server.serve_forever()

    threading.Thread(target=lambda: loop.run_until_complete(serve()), daemon=True).start()
    if not ready.wait(10):
        raise RuntimeError("the delaying relay did not start")
