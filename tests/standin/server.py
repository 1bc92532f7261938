#!/usr/bin/python3
"""The stand-in Nimbo service: one HTTPS server for the service's web hosts, its identity provider's sign-in hosts,
an outside site and the analytics host, told apart by the Host header.

    server.py --cert server.pem --key server.key --log requests.jsonl [--control control.sock]
              [--bind 127.0.0.1] [--port 443] [--data reminders.json] [--releases DIR | --feed-version X.Y.Z]

Every request is appended to the log as one JSON line (time, host, path, query, method, user agent and the names of
the cookies received; never their values). The optional control socket takes one JSON object per line and answers
with one (see control.py): tests use it to expire sign-ins, slow a page down, add a script to pages and read what
such scripts report back.
"""

import argparse
import datetime
import json
import os
import posixpath
import socket
import struct
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import control  # noqa: E402
import hostile  # noqa: E402
import identity  # noqa: E402
import pages  # noqa: E402
import service  # noqa: E402
from hosts import (METRICS_HOST, OUTSIDE_HOSTS, RELEASES_HOST, SERVICE_DOMAINS, SERVICE_WEB_HOSTS,  # noqa: E402
                   region_of_idp_host, region_of_service_host, signin_hosts)
from http_util import Request, Response, html, redirect, set_cookie  # noqa: E402
from state import State  # noqa: E402


class RequestLog:
    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8", buffering=1)

    def write(self, request):
        now = time.time()
        record = {
            "time": datetime.datetime.fromtimestamp(now, datetime.timezone.utc).isoformat(timespec="milliseconds"),
            "ts": round(now, 3),
            "host": request.host, "path": request.path, "query": request.raw_query, "method": request.method,
            "user_agent": request.user_agent, "cookies": sorted(request.cookies),
        }
        with self._lock:
            self._file.write(json.dumps(record) + "\n")


def route(app, request):
    host = request.host
    if request.path == "/__standin/probe" and request.method == "POST":
        app.state.add_probe({"host": host, "ts": round(time.time(), 3),
                             "body": _json_or_text(request.body)})
        return Response(204)
    region = region_of_service_host(host)
    if region:
        return service.handle(app.state, request, region)
    if host in SERVICE_DOMAINS.values():
        region = next(r for r, d in SERVICE_DOMAINS.items() if d == host)
        target = request.path + (f"?{request.raw_query}" if request.raw_query else "")
        return redirect(f"https://{SERVICE_WEB_HOSTS[region]}{target}", 301)
    if host in signin_hosts():
        return identity.handle(app.state, request, region_of_idp_host(host))
    if host in OUTSIDE_HOSTS:
        if request.path.startswith("/hostile-frame/"):
            return html(hostile.action_frame_page(request.path[len("/hostile-frame/"):]))
        return html(pages.outside_page(request.path))
    if host == METRICS_HOST:
        return metrics(request)
    if host == RELEASES_HOST:
        if not app.releases and app.feed_version:
            return up_to_date_feed(app.feed_version, request.path)
        return release_file(app.releases, request.path)
    return html(pages.message("Unknown host", host), 421)


def metrics(request):
    target = request.query.get("next", "")
    if request.path != "/collect" or not any(target.startswith(f"https://{h}/") for h in SERVICE_WEB_HOSTS.values()):
        return Response(204)
    visitor = set_cookie("mx_visitor", os.urandom(6).hex(), max_age=365 * 24 * 3600, same_site="None")
    return redirect(target, headers=[visitor])


def release_file(folder, path):
    relative = posixpath.normpath(path).lstrip("/")
    if not folder or relative.startswith("..") or not relative:
        return Response(404, b"not found", "text/plain")
    full = os.path.join(folder, relative)
    try:
        with open(full, "rb") as f:
            body = f.read()
    except OSError:
        return Response(404, b"not found", "text/plain")
    kind = "application/json" if full.endswith(".json") else "application/octet-stream"
    return Response(200, body, kind)


def up_to_date_feed(version, path):
    """The feed a program of `version` finds itself up to date with: that version and no package to fetch."""
    if path != "/desktop/latest.json":
        return Response(404, b"not found", "text/plain")
    feed = {"version": version, "notes": "", "pub_date": "2026-12-14T08:00:00Z", "platforms": {}}
    return Response(200, json.dumps(feed).encode("utf-8"), "application/json")


def _json_or_text(body):
    try:
        return json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return body.decode("utf-8", "replace")


def with_injections(app, request, response):
    if not response.content_type.startswith("text/html") or b"</body>" not in response.body:
        return response
    scripts = app.state.injections_for(request.host, request.path)
    if scripts:
        tags = "".join(f"<script>{s}</script>" for s in scripts).encode("utf-8")
        response.body = response.body.replace(b"</body>", tags + b"</body>", 1)
    return response


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "NimboStandin/1.0"

    def log_message(self, format, *args):  # the JSON request log replaces the default access log
        pass

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        host = (self.headers.get("Host") or "").split(":")[0].lower().rstrip(".")
        request = Request(self.command, host, self.path, self.headers, body)
        app = self.server.app
        app.log.write(request)
        held = app.state.take_delay(request.path)
        if held:
            seconds, released = held
            released.wait(seconds)
        try:
            page = app.state.page_for(request.path.split("?")[0])
            response = with_injections(app, request, html(page) if page is not None else route(app, request))
        except Exception as error:  # a fault in a route must not take the server down
            print(f"standin: {request.host}{request.path}: {error!r}", file=sys.stderr, flush=True)
            response = Response(500, b"internal error", "text/plain")
        trickle = app.state.take_trickle(request.path)
        if trickle:
            response.body = b" " * trickle[1] + response.body
        self._send(response, trickle)

    def _send(self, response, trickle=None):
        self.send_response(response.status)
        self.send_header("Content-Type", response.content_type)
        self.send_header("Content-Length", str(len(response.body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in response.headers:
            self.send_header(name, value)
        if response.cut_after is not None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        if trickle:
            self._trickle(response.body, trickle[0], trickle[2])
            return
        if response.cut_after is None:
            self.wfile.write(response.body)
            return
        self.wfile.write(response.body[:response.cut_after])
        self.wfile.flush()
        time.sleep(0.3)
        # Reset rather than close cleanly, so the client cannot mistake the short body for a finished one.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

    def _trickle(self, body, rate, released):
        """One byte at a time at `rate` bytes a second; the rest at once when released. A client that gives up
        ends it."""
        try:
            for i in range(len(body)):
                if released.wait(1.0 / rate):
                    self.wfile.write(body[i:])
                    return
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
        except OSError:
            self.close_connection = True

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = _serve


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, app, tls):
        super().__init__(address, Handler)
        self.app = app
        self.tls = tls

    def finish_request(self, request, client_address):
        # The handshake runs in the connection's own thread, so a stalled client never blocks accept().
        try:
            request.settimeout(30)
            wrapped = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(wrapped, client_address)
        finally:
            try:
                wrapped.close()
            except OSError:
                pass


class App:
    def __init__(self, state, log, releases, feed_version=None):
        self.state, self.log, self.releases, self.feed_version = state, log, releases, feed_version


def main():
    parser = argparse.ArgumentParser(description="The stand-in Nimbo service (HTTPS).")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--control")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--data", help="file that keeps the reminders across restarts of the server")
    parser.add_argument("--releases", help="folder served on the release feed host")
    parser.add_argument("--feed-version", help="without --releases: serve a feed of this version with no package")
    args = parser.parse_args()

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    app = App(State(args.data), RequestLog(args.log), args.releases, args.feed_version)
    httpd = TlsServer((args.bind, args.port), app, tls)
    if args.control:
        control.serve(args.control, app.state)
    print(f"standin: serving https on {args.bind}:{args.port}", file=sys.stderr, flush=True)
    try:
        while True:
            # A test may make the service unreachable: the listening socket closes, so connections are refused
            # (as with a server that is down), and opens again when the test says so.
            app.state.on_unreachable = httpd.shutdown
            httpd.serve_forever(poll_interval=0.2)
            httpd.server_close()
            print("standin: unreachable", file=sys.stderr, flush=True)
            app.state.reachable.wait()
            httpd = TlsServer((args.bind, args.port), app, tls)
            print("standin: reachable again", file=sys.stderr, flush=True)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
