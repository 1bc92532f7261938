#!/usr/bin/python3
"""A small HTTP CONNECT proxy for the tests, run inside the sandbox's namespace.

    connect_proxy.py --port 3128 --log connects.jsonl [--upstream 127.0.0.1]

Each CONNECT host:port is logged as one JSON line ({"target": "host:port"}) and tunnelled to the upstream address
(the stand-in, which serves every host of the sandbox) at that port, whatever address the name has: the proxy
then reaches hosts that the client, connecting directly, cannot. Anything but CONNECT gets 405.
"""

import argparse
import json
import socket
import sys
import threading


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def handle(client, upstream, log, lock):
    with client:
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 16384:
            chunk = client.recv(4096)
            if not chunk:
                return
            head += chunk
        request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
        parts = request_line.split()
        if len(parts) != 3 or parts[0] != "CONNECT" or ":" not in parts[1]:
            client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        target = parts[1]
        with lock:
            log.write(json.dumps({"target": target}) + "\n")
            log.flush()
        port = int(target.rsplit(":", 1)[1])
        try:
            server = socket.create_connection((upstream, port), timeout=10)
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        server.settimeout(None)
        with server:
            client.sendall(b"HTTP/1.1 200 Connection Established\r\n\r\n")
            rest = head.split(b"\r\n\r\n", 1)[1]
            if rest:
                server.sendall(rest)
            other = threading.Thread(target=pump, args=(server, client), daemon=True)
            other.start()
            pump(client, server)
            other.join(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--upstream", default="127.0.0.1")
    args = parser.parse_args()
    listener = socket.create_server(("127.0.0.1", args.port))
    lock = threading.Lock()
    with open(args.log, "a") as log:
        print(f"connect_proxy: listening on 127.0.0.1:{args.port}", file=sys.stderr, flush=True)
        while True:
            client, _ = listener.accept()
            threading.Thread(target=handle, args=(client, args.upstream, log, lock), daemon=True).start()


if __name__ == "__main__":
    main()
