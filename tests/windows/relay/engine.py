"""The web view's calls turned into DevTools protocol commands, and the engine's events turned back into the web
view's: one page target of a headless Chromium, attached with a flat session.

What the runtime does and how it is played here:
  - NavigationStarting for top-level navigations, with cancel: every document request of the main frame is held
    (Fetch.requestPaused) until the web view answers "decide"; a cancelled one fails as aborted. Frames get
    FrameNavigationStarting the same way.
  - ContentLoading and SourceChanged when the main frame commits a document (Page.frameNavigated), NavigationCompleted
    on its load event, or with the web error status when the document request failed or was answered with an HTTP
    error.
  - WebResourceRequested for the app's own origin: its requests are held and the web view answers them with the
    program's bytes ("fulfill").
  - window.chrome.webview: a script that runs first in every document wraps a binding; a message reaches the web view
    only from the main frame's documents, with the main frame's URL as its source. Messages to the page go to the
    main frame only.
  - NewWindowRequested for window.open and target=_blank: the pop-up target is closed before it runs anything; the
    web view decides what happens with the URL.
"""

import asyncio
import base64
import itertools
import json
import time

from cookie_ops import CookieOps
from shim import WEBVIEW_SHIM, BINDING
from user_ops import UserOps

OWN_ORIGIN = "https://app.localhost/"

# Chromium's net error names to the runtime's COREWEBVIEW2_WEB_ERROR_STATUS values.
WEB_ERROR_STATUS = {
    "net::ERR_NAME_NOT_RESOLVED": 13, "net::ERR_NAME_RESOLUTION_FAILED": 13,
    "net::ERR_CONNECTION_REFUSED": 12, "net::ERR_ADDRESS_UNREACHABLE": 6, "net::ERR_CONNECTION_TIMED_OUT": 7,
    "net::ERR_TIMED_OUT": 7, "net::ERR_CONNECTION_RESET": 10, "net::ERR_CONNECTION_CLOSED": 11,
    "net::ERR_CONNECTION_ABORTED": 9, "net::ERR_INTERNET_DISCONNECTED": 11, "net::ERR_ABORTED": 14,
    "net::ERR_CERT_COMMON_NAME_INVALID": 1, "net::ERR_CERT_DATE_INVALID": 2, "net::ERR_CERT_AUTHORITY_INVALID": 3,
    "net::ERR_CERT_INVALID": 5,
}
WAITING_OPS = {"navigate", "reload", "execute", "evaluate", "click", "decide", "key", "type"}
# The runtime's resource contexts by the protocol's resource types.
RESOURCE_CONTEXT = {"Document": 1, "Stylesheet": 2, "Image": 3, "Media": 4, "Font": 5, "Script": 6, "XHR": 7,
                    "Fetch": 8, "TextTrack": 9, "EventSource": 10, "WebSocket": 11, "Manifest": 12,
                    "SignedExchange": 13, "Ping": 14, "CSPViolationReport": 15}


class Engine(CookieOps, UserOps):
    def __init__(self, socket, log_path):
        self.socket = socket
        self.log_file = open(log_path, "a", buffering=1)
        self.ids = itertools.count(1)
        self.calls = {}            # protocol command id -> future
        self.events = asyncio.Queue()
        self.session = None
        self.main_frame = None
        self.contexts = {}         # execution context id -> (frame id, is default)
        self.frame_urls = {}
        self.held = {}             # navigation id -> paused request id
        self.navigation_ids = itertools.count(1)
        self.current = None        # the main frame's navigation in progress: {"id", "request"}
        self.webview = None        # the web view's writer
        self.closed = asyncio.get_event_loop().create_future()
        self.title = ""
        self.documents = []
        self.url = "about:blank"

    # --- the protocol ----------------------------------------------------------------------------------------
    def log(self, line):
        self.log_file.write(f"{time.monotonic():.3f} {line}\n")

    async def call(self, method, params=None, session=True):
        message_id = next(self.ids)
        message = {"id": message_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        future = asyncio.get_running_loop().create_future()
        self.calls[message_id] = future
        self.log(f"call {method}")
        await self.socket.send(json.dumps(message))
        reply = await future
        if "error" in reply:
            self.log(f"{method} refused: {reply['error'].get('message')}")
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    async def _read(self):
        try:
            async for text in self.socket:
                message = json.loads(text)
                if "id" in message:
                    future = self.calls.pop(message["id"], None)
                    if future and not future.done():
                        future.set_result(message)
                    continue
                self.events.put_nowait(message)
        finally:
            if not self.closed.done():
                self.closed.set_result(None)

    async def _handle_events(self):
        # In order, apart from the reader: a handler may itself call the protocol and wait for the answer.
        while True:
            message = await self.events.get()
            try:
                await self.on_event(message["method"], message.get("params", {}), message.get("sessionId"))
            except Exception as error:  # one bad event must not end the relay
                self.log(f"event {message.get('method')} failed: {error!r}")

    async def start(self):
        asyncio.ensure_future(self._read())
        asyncio.ensure_future(self._handle_events())
        targets = (await self.call("Target.getTargets", session=False))["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.target = page["targetId"]
        await self.call("Target.setDiscoverTargets", {"discover": True}, session=False)
        self.session = (await self.call("Target.attachToTarget", {"targetId": self.target, "flatten": True},
                                        session=False))["sessionId"]
        await self.call("Page.enable")
        await self.call("Runtime.enable")
        await self.call("Network.enable")
        await self.call("Emulation.setFocusEmulationEnabled", {"enabled": True})
        await self.call("Runtime.addBinding", {"name": BINDING})
        await self.call("Page.addScriptToEvaluateOnNewDocument", {"source": WEBVIEW_SHIM})
        await self.call("Fetch.enable", {"patterns": [{"urlPattern": "*", "requestStage": "Request"}]})
        await self.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True,
                                                 "flatten": True})
        await self.call("Browser.setDownloadBehavior", {"behavior": "deny"}, session=False)
        self.main_frame = (await self.call("Page.getFrameTree"))["frameTree"]["frame"]["id"]

    # --- events of the engine --------------------------------------------------------------------------------
    async def on_event(self, method, params, session):
        if method == "Target.targetInfoChanged":
            info = params["targetInfo"]
            if info["targetId"] == self.target and info.get("title", "") != self.title:
                self.title = info.get("title", "")
                await self.emit({"e": "title", "title": self.title})
            return
        if method == "Target.attachedToTarget" and self.session and session == self.session:
            info = params["targetInfo"]
            if info["type"] == "page":
                # A pop-up of the page: the web view decides what becomes of its URL (NewWindowRequested); the
                # engine's own window is closed before it runs anything.
                await self.call("Target.closeTarget", {"targetId": info["targetId"]}, session=False)
            else:
                await self.socket.send(json.dumps({"id": next(self.ids), "method": "Runtime.runIfWaitingForDebugger",
                                                   "sessionId": params["sessionId"]}))
            return
        if session != self.session:
            return
        handler = getattr(self, "on_" + method.replace(".", "_"), None)
        if handler:
            await handler(params)

    async def on_Fetch_requestPaused(self, params):
        request, frame = params["request"], params.get("frameId")
        url = request["url"]
        if params.get("resourceType") == "Document":
            nav = next(self.navigation_ids)
            self.held[nav] = params
            is_main = frame == self.main_frame
            if is_main:
                self.current = {"id": nav, "network": params.get("networkId")}
            self.log(f"{'navigation' if is_main else 'frame navigation'} {nav} {url}")
            await self.emit({"e": "navigationStarting" if is_main else "frameNavigationStarting", "id": nav,
                             "uri": url, "user": bool(request.get("hasUserGesture")),
                             "redirect": "redirectedRequestId" in params})
            return
        await self.answer_or_continue(params, None)

    async def answer_or_continue(self, params, nav):
        url = params["request"]["url"]
        if url.startswith(OWN_ORIGIN):
            rid = nav if nav is not None else f"r{next(self.navigation_ids)}"
            self.held[rid] = params
            await self.emit({"e": "request", "id": rid, "uri": url, "method": params["request"]["method"],
                             "context": RESOURCE_CONTEXT.get(params.get("resourceType"), 16)})
            return
        await self.call("Fetch.continueRequest", {"requestId": params["requestId"]})

    async def on_Page_frameNavigated(self, params):
        frame = params["frame"]
        self.frame_urls[frame["id"]] = frame["url"]
        if frame.get("parentId") or frame["id"] != self.main_frame:
            return
        if frame.get("unreachableUrl"):
            return  # Chromium's own error page: the failure was already reported
        self.url = frame["url"]
        nav = self.current["id"] if self.current else 0
        await self.emit({"e": "contentLoading", "id": nav})
        await self.emit({"e": "sourceChanged", "uri": self.url, "newDocument": True})

    async def on_Page_navigatedWithinDocument(self, params):
        if params["frameId"] == self.main_frame:
            self.url = params["url"]
            await self.emit({"e": "sourceChanged", "uri": self.url, "newDocument": False})

    async def refresh_title(self):
        # The target's title follows the document only now and then; the document itself is asked at its load
        # milestones.
        title, error = await self.evaluate("document.title || location.href")
        if not error and isinstance(title, str) and title != self.title:
            self.title = title
            await self.emit({"e": "title", "title": title})

    async def on_Page_domContentEventFired(self, params):
        await self.refresh_title()

    async def on_Page_loadEventFired(self, params):
        await self.refresh_title()
        # What each loaded top document showed, for a test to read later: while a navigation to another site is
        # in flight the protocol holds every call into the page until it commits.
        shown, error = await self.evaluate(
            "({url: location.href, secure: isSecureContext, type: document.contentType,"
            " text: (document.body ? document.body.innerText : '').slice(0, 2000)})")
        if not error:
            self.documents.append(shown)
        if self.current:
            nav, self.current = self.current["id"], None
            await self.emit({"e": "completed", "id": nav, "ok": True, "status": 0})

    async def on_Network_responseReceived(self, params):
        current = self.current
        if current and params.get("type") == "Document" and params["requestId"] == current.get("network") \
                and params["response"]["status"] >= 400:
            current["http_error"] = True

    async def on_Network_loadingFailed(self, params):
        current = self.current
        if current and params["requestId"] == current.get("network") and params.get("type") == "Document":
            self.current = None
            status = WEB_ERROR_STATUS.get(params.get("errorText"), 0)
            self.log(f"navigation {current['id']} failed: {params.get('errorText')}")
            if not params.get("canceled") or status != 14:
                await self.emit({"e": "completed", "id": current["id"], "ok": False, "status": status})

    async def on_Runtime_executionContextCreated(self, params):
        context = params["context"]
        aux = context.get("auxData", {})
        self.contexts[context["id"]] = (aux.get("frameId"), aux.get("isDefault", False))

    async def on_Runtime_executionContextDestroyed(self, params):
        self.contexts.pop(params["executionContextId"], None)

    async def on_Runtime_executionContextsCleared(self, params):
        self.contexts.clear()

    async def on_Runtime_bindingCalled(self, params):
        if params["name"] != BINDING:
            return
        frame, _default = self.contexts.get(params["executionContextId"], (None, False))
        if frame != self.main_frame:
            self.log("web message from a frame not delivered")
            return
        await self.emit({"e": "message", "source": self.frame_urls.get(frame, self.url), "json": params["payload"]})

    async def on_Page_windowOpen(self, params):
        await self.emit({"e": "newWindow", "uri": params["url"], "user": bool(params.get("userGesture"))})

    # --- the web view's calls --------------------------------------------------------------------------------
    async def emit(self, event):
        if self.webview is None:
            self.log(f"no web view for {event.get('e')}")
            return
        self.webview.write((json.dumps(event) + "\n").encode())
        await self.webview.drain()

    async def evaluate(self, expression):
        # In the main frame's document of the moment: the top document, where the runtime runs ExecuteScript and
        # posts messages. Without a context the protocol waits for a navigation in flight to commit.
        params = {"expression": expression, "returnByValue": True, "awaitPromise": False}
        context = next((cid for cid, (frame, default) in self.contexts.items()
                        if frame == self.main_frame and default), None)
        try:
            result = await self.call("Runtime.evaluate", dict(params, contextId=context) if context else params)
        except RuntimeError as error:
            # The context went away with its document while the call was on its way.
            if "context" not in str(error):
                raise
            result = await self.call("Runtime.evaluate", params)
        if "exceptionDetails" in result:
            return None, result["exceptionDetails"].get("text", "exception")
        return result["result"].get("value"), None

    async def op_navigate(self, message):
        uri = message["uri"]
        if not uri.startswith(("http://", "https://")):
            # No network request to hold: the runtime still asks first.
            nav = next(self.navigation_ids)
            self.held[nav] = {"navigate": uri}
            self.current = {"id": nav, "network": None}
            await self.emit({"e": "navigationStarting", "id": nav, "uri": uri, "user": False, "redirect": False})
            return
        result = await self.call("Page.navigate", {"url": uri})
        if result.get("errorText") and self.current is None:
            await self.emit({"e": "completed", "id": 0, "ok": False,
                             "status": WEB_ERROR_STATUS.get(result["errorText"], 0)})

    async def op_decide(self, message):
        params = self.held.pop(message["id"], None)
        if params is None:
            return
        self.log(f"decided {message['id']} {'cancel' if message.get('cancel') else 'go on'}")
        if "navigate" in params:
            if not message.get("cancel"):
                await self.call("Page.navigate", {"url": params["navigate"]})
            return
        if message.get("cancel"):
            if self.current and self.current["id"] == message["id"]:
                self.current = None
            await self.call("Fetch.failRequest", {"requestId": params["requestId"], "errorReason": "Aborted"})
            return
        await self.answer_or_continue(params, message["id"])

    async def op_fulfill(self, message):
        params = self.held.pop(message["id"], None)
        if params is None:
            return
        status = message.get("status", 0)
        if not status:
            await self.call("Fetch.continueRequest", {"requestId": params["requestId"]})
            return
        headers = [{"name": "Content-Type", "value": message["contentType"]}] if message.get("contentType") else []
        await self.call("Fetch.fulfillRequest", {"requestId": params["requestId"], "responseCode": status,
                                                 "responseHeaders": headers, "body": message.get("body", "")})
        self.log(f"served {params['request']['url']} {status} {len(base64.b64decode(message.get('body', '')))}")

    async def op_reload(self, message):
        await self.call("Page.reload")

    async def op_addScript(self, message):
        result = await self.call("Page.addScriptToEvaluateOnNewDocument", {"source": message["source"]})
        return {"id": result["identifier"]}

    async def op_removeScript(self, message):
        await self.call("Page.removeScriptToEvaluateOnNewDocument", {"identifier": message["id"]})

    async def op_execute(self, message):
        value, error = await self.evaluate(message["script"])
        # The runtime answers a script that threw, or whose value JSON cannot hold, with "null".
        return {"json": "null" if error else json.dumps(value)}

    async def op_post(self, message):
        data = message["json"] if "json" in message else json.dumps(message["string"])
        await self.evaluate(f"globalThis.__nimboStandinDeliver && globalThis.__nimboStandinDeliver({data})")

    async def op_bounds(self, message):
        width, height = max(1, int(message["width"])), max(1, int(message["height"]))
        self.log(f"bounds {width}x{height}")
        await self.call("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                               "deviceScaleFactor": 1, "mobile": False})

    async def op_userAgent(self, message):
        await self.call("Network.setUserAgentOverride", {"userAgent": message["value"]})

    async def op_background(self, message):
        rgba = message["rgba"]
        await self.call("Emulation.setDefaultBackgroundColorOverride",
                        {"color": {"r": rgba[0], "g": rgba[1], "b": rgba[2], "a": rgba[3] / 255}})

    # --- the channel -----------------------------------------------------------------------------------------
    async def handle(self, role, message, writer):
        op = message.get("op", "")
        handler = getattr(self, "op_" + op, None)
        try:
            reply = await handler(message) if handler else {"error": f"unknown op {op}"}
        except Exception as error:
            self.log(f"{op} failed: {error!r}")
            reply = {"error": str(error)}
        if "req" in message or role == "test":
            answer = dict(reply or {}, e="reply", req=message.get("req"))
            writer.write((json.dumps(answer) + "\n").encode())
            await writer.drain()

    async def serve_client(self, reader, writer):
        role = None
        try:
            while line := await reader.readline():
                message = json.loads(line)
                if role is None:
                    role = message.get("hello")
                    if role == "webview":
                        self.webview = writer
                    self.log(f"{role} connected")
                    continue
                # Calls that may wait on the engine (a navigation held until the web view decides, a script, a
                # click that starts one) run beside the channel, so that the decision can still arrive.
                if message.get("op") in WAITING_OPS:
                    asyncio.ensure_future(self.handle(role, message, writer))
                else:
                    await self.handle(role, message, writer)
        finally:
            if role == "webview" and self.webview is writer:
                self.webview = None
            self.log(f"{role} left")
            writer.close()
