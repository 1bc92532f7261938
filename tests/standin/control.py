"""The stand-in's control channel: a Unix socket beside the request log, one JSON object per line each way.

Requests ({"op": ...}):
  ping                                   -> {"ok": true}
  expire_sessions [email]                -> forget sign-ins; the browser's cookies stop counting
  delay path seconds [count=1]           -> hold the next responses for that path (at most `seconds`)
  release path                           -> let held responses for that path go at once (trickles too)
  trickle path bytes_per_second [pad=1000] [count=1]
                                         -> send the next responses for that path that slowly, after `pad` spaces
  inject script [host] [path]            -> add a script to the service's and sign-in pages
  clear_injections
  probes                                 -> what injected scripts posted to /__standin/probe
  reminders email                        -> that account's reminders as the server keeps them
  unreachable on                         -> stop listening (connections are refused) or listen again
"""

import json
import os
import socket
import socketserver
import threading

from state import ACCOUNTS


def answer(state, request):
    op = request.get("op")
    if op == "ping":
        return {"ok": True}
    if op == "expire_sessions":
        return {"ok": True, "expired": state.expire_sessions(request.get("email"))}
    if op == "delay":
        state.add_delay(request["path"], request["seconds"], request.get("count", 1))
        return {"ok": True}
    if op == "trickle":
        state.add_trickle(request["path"], request["bytes_per_second"], request.get("pad", 1000),
                          request.get("count", 1))
        return {"ok": True}
    if op == "release":
        return {"ok": True, "released": state.release(request["path"])}
    if op == "inject":
        state.add_injection(request["script"], request.get("host"), request.get("path"))
        return {"ok": True}
    if op == "page":
        # Another page in place of a path's own (the start-up benchmark's light page).
        state.set_page(request["path"], request["html"])
        return {"ok": True}
    if op == "clear_injections":
        state.clear_injections()
        return {"ok": True}
    if op == "probes":
        return {"ok": True, "probes": state.probes()}
    if op == "unreachable":
        state.set_unreachable(bool(request["on"]))
        return {"ok": True}
    if op == "reminders":
        if request.get("email") not in ACCOUNTS:
            return {"ok": False, "error": "unknown account"}
        return {"ok": True, "reminders": state.reminders(request["email"])}
    return {"ok": False, "error": f"unknown op {op!r}"}


def serve(path, state):
    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            for line in self.rfile:
                try:
                    reply = answer(state, json.loads(line))
                except (ValueError, KeyError, TypeError) as error:
                    reply = {"ok": False, "error": repr(error)}
                self.wfile.write((json.dumps(reply) + "\n").encode())

    class Server(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
        daemon_threads = True

    if os.path.exists(path):
        os.unlink(path)
    server = Server(path, Handler)
    threading.Thread(target=server.serve_forever, name="control", daemon=True).start()
    return server


def call(path, request, timeout=10):
    """Client side, used by the tests: send one request, return the decoded answer."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(timeout)
        sock.connect(path)
        sock.sendall((json.dumps(request) + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    return json.loads(data)
